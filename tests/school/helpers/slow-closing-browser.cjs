'use strict';
// A browser that is slow to close, for the watcher's tests: it runs the real one (TEST_BROWSER)
// and, once asked to close (the DevTools "Browser.close" on its pipe, or SIGTERM), stops every
// process of the browser where it stands, writes "<TEST_BROWSER_GATE>/asked" and goes on only once
// the test has made "<TEST_BROWSER_GATE>/release": a computer too busy to close it for as long as the
// test likes. Its process group is the browser's, so a kill of the group takes both.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const gate = process.env.TEST_BROWSER_GATE;
// Playwright writes commands on fd 3 and reads answers on fd 4, as the browser does.
const browser = spawn(process.env.TEST_BROWSER, process.argv.slice(2),
  { stdio: ['ignore', 'inherit', 'inherit', 'pipe', 'pipe'] });
const commands = fs.createReadStream(null, { fd: 3 });
const answers = fs.createWriteStream(null, { fd: 4 });
browser.stdio[4].pipe(answers);

let asked = false;
let released = false;
const held = [];
function browserProcesses() {
  return fs.readdirSync('/proc').filter((entry) => /^[0-9]+$/.test(entry)).filter((entry) => {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return Number(fields[2]) === process.pid && Number(entry) !== process.pid;
    } catch {
      return false;
    }
  }).map(Number);
}
function signalAll(signal) {
  for (const pid of browserProcesses()) {
    try { process.kill(pid, signal); } catch { /* gone */ }
  }
}
function hold(then) {
  held.push(then);
  if (asked) return;
  asked = true;
  signalAll('SIGSTOP');
  fs.writeFileSync(path.join(gate, 'asked'), '');
  const poll = setInterval(() => {
    if (!fs.existsSync(path.join(gate, 'release'))) return;
    clearInterval(poll);
    released = true;
    signalAll('SIGCONT');
    for (const step of held.splice(0)) step();
  }, 50);
}
commands.on('data', (chunk) => {
  if (released || (!asked && !chunk.includes('"Browser.close"'))) {
    browser.stdio[3].write(chunk);
    return;
  }
  hold(() => browser.stdio[3].write(chunk));
});
process.on('SIGTERM', () => hold(() => browser.kill('SIGTERM')));
browser.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
