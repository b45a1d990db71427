'use strict';
// What every part of the watcher uses: its log line, the failure the app can tell the student
// about, and bounded waits. A wait here never outlives its limit, whatever it waits on.

// A failure the app can tell the student about (see the failure line above).
class RunError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}
const pollMs = 500;

// One line of the log (the app appends the watcher's standard error to daemon.log). A line that
// cannot be written (daemon.log on a full disk) is lost; unheeded, its error would end the process.
process.stderr.on('error', () => {});
function log(...parts) {
  process.stderr.write(`${new Date().toISOString()} ${parts.join(' ')}\n`);
}

// Playwright's own failure past a limit we gave it.
function isTimeout(error) {
  return error instanceof require('playwright').errors.TimeoutError;
}

async function waitFor(condition, limitMs, everyMs = pollMs) {
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    const result = await condition();
    if (result) return result;
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
  return null;
}

// `work`'s value, or `onLimit()`'s once `limitMs` has passed without one; the work is then left
// to settle unheeded.
function within(work, limitMs, onLimit) {
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(() => resolve(onLimit()), limitMs); });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

module.exports = { RunError, pollMs, log, isTimeout, waitFor, within };
