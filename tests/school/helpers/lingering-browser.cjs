'use strict';
// A browser one process of which outlives its DevTools connection, for the watcher's tests: it runs
// the real one (TEST_BROWSER) on the DevTools pipe it was given, and once that browser has
// ended, writes "<TEST_BROWSER_GATE>/closed", waits for the test to make "<TEST_BROWSER_GATE>/release" and
// then writes "late-write" into its profile, as a browser process still shutting down may. It
// leads the browser's process group, as the browser would.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const gate = process.env.TEST_BROWSER_GATE;
const profile = process.argv.find((argument) => argument.startsWith('--user-data-dir='))
  .slice('--user-data-dir='.length);
// The pipe is the browser's alone: Playwright sees it close when the browser ends.
const browser = spawn(process.env.TEST_BROWSER, process.argv.slice(2),
  { stdio: ['ignore', 'inherit', 'inherit', 3, 4] });
fs.closeSync(3);
fs.closeSync(4);
browser.on('exit', () => {
  fs.writeFileSync(path.join(gate, 'closed'), '');
  const poll = setInterval(() => {
    if (!fs.existsSync(path.join(gate, 'release'))) return;
    clearInterval(poll);
    fs.mkdirSync(profile, { recursive: true });
    fs.writeFileSync(path.join(profile, 'late-write'), 'written after the browser closed');
    process.exit(0);
  }, 50);
});
