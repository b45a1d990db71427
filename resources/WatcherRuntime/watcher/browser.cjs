'use strict';
// A browser's life: Chromium opened on a profile folder; before its cookies are taken for the
// last time, the portal is left no way to change them (see holdBack); its close, which ends only once
// every process of the browser has ended.

const fs = require('fs');
const path = require('path');
const { RunError, log, isTimeout, waitFor, within } = require('./basics.cjs');

// A service worker's requests are its own, not a page's: Playwright routes and reports them, and
// takes them offline with the pages, only with this set (read as each worker starts).
process.env.PW_EXPERIMENTAL_SERVICE_WORKER_NETWORK_EVENTS = '1';

// How long the portal's pages are given to finish what they have under way before the cookies are
// taken for the last time: a request that never answers (a tracker) costs a check no more.
const quietLimitMs = 10000;
const blankLimitMs = 3000;
// What a page's script does shortly after it loaded (a renewed value it sets itself, a token
// refresh) is waited for: until the cookies and the requests have been still this long, or the
// limit has passed (a page that renews every few moments is never still).
const stillMs = 2500;
const settleLimitMs = 6000;
// How long the processes of a browser whose DevTools connection has ended are given to end too.
const lingerLimitMs = 15000;
// How long processes killed with SIGKILL may take to be gone.
const killedLimitMs = 10000;

// The browsers open now: each context's profile folder, its browser's process group and the
// requests its pages have under way.
const openBrowsers = new Map();

// A browser on the profile in `folder`.
async function openProfile(folder, headless, startLimitMs) {
  const { chromium } = require('playwright');
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  const browser = path.join(process.env.PLAYWRIGHT_BROWSERS_PATH || '', 'chromium');
  const groupsBefore = new Set(childGroups());
  let context;
  try {
    context = await chromium.launchPersistentContext(folder, {
      headless,
      executablePath: fs.existsSync(browser) ? browser : undefined,
      // Chromium's own sandbox cannot start as root (containers, CI).
      chromiumSandbox: process.getuid() !== 0,
      timeout: startLimitMs,
      // The script's own handlers take every browser's cookies before any of them closes;
      // Playwright's would start closing them meanwhile.
      handleSIGTERM: false,
      handleSIGINT: false,
      handleSIGHUP: false,
    });
  } catch (error) {
    if (isTimeout(error)) throw new RunError('browser_timeout', `the browser did not start within ${startLimitMs} ms`);
    // Playwright appends its call log and the browser's output (kilobytes, at every check): the
    // log keeps the first line.
    throw new Error(`the browser did not start: ${String(error.message).split('\n')[0].trim()}`);
  }
  const underWay = new Set();
  context.on('request', (request) => underWay.add(request));
  context.on('response', (response) => underWay.delete(response.request()));
  context.on('requestfailed', (request) => underWay.delete(request));
  context.on('requestfinished', (request) => underWay.delete(request));
  // Playwright makes each browser it starts the leader of a process group of its own.
  const group = childGroups().find((pid) => !groupsBefore.has(pid)) || null;
  openBrowsers.set(context, { folder, group, underWay });
  context.on('close', () => openBrowsers.delete(context));
  return context;
}

// Leaves the portal no way to change the cookies once they are taken: nothing of the browser
// reaches the portal after this, so the cookies it holds then are the ones the portal holds.
//  1. `settle`: what the pages' scripts do shortly after the load is waited for, until the
//     cookies and the requests have been still a moment (bounded).
//  2. `blank`: the pages are sent to a blank one while the portal can still be reached, so their
//     unload handlers' requests (a beacon, a keepalive fetch) go out now and are answered.
//  3. Every new request of the pages and of their service workers is held back (aborted, never
//     reaching the portal) and the browser is taken offline; those under way are waited for.
// Each step is bounded (the last by `limitMs`): a page whose script never ends, or a request never
// answered, costs only the wait. On a signal (no time to settle or blank) only the third step runs.
async function holdBack(context, limitMs, { settle = true, blank = true } = {}) {
  const open = openBrowsers.get(context);
  if (!open) return;
  if (settle) await settled(context, open, settleLimitMs);
  if (blank) {
    // A page whose script never ends never leaves: it gets a moment, not the whole wait.
    const blanked = Promise.all(context.pages().map((page) => page.goto('about:blank').catch(() => {})));
    await within(blanked, blankLimitMs, () => null);
  }
  const end = Date.now() + limitMs;
  const left = () => Math.max(1, end - Date.now());
  const held = await within(
    Promise.all([
      context.route('**/*', (route) => route.abort().catch(() => {})),
      context.setOffline(true),
    ]).then(() => true),
    left(), () => false).catch(() => false);
  if (!held) log('the pages\' requests could not be held back');
  const answered = await within(waitFor(() => open.underWay.size === 0, left(), 50), left(), () => false);
  if (!answered) log(`${open.underWay.size} of the pages' requests had no answer within ${limitMs} ms`);
}

// Waits until the browser's cookies have not changed, and no request has been under way, for
// `stillMs`, or until `limitMs` has passed.
async function settled(context, open, limitMs) {
  const cookiesNow = () => within(context.cookies().then((cookies) => JSON.stringify(cookies.map(
    ({ name, domain, path: where, value, expires }) => [name, domain, where, value, expires]).sort())),
  limitMs, () => null).catch(() => null);
  let last = await cookiesNow();
  let stillSince = Date.now();
  const still = async () => {
    const now = await cookiesNow();
    if (now !== last || open.underWay.size > 0) {
      last = now;
      stillSince = Date.now();
    }
    return Date.now() - stillSince >= stillMs;
  };
  await within(waitFor(still, limitMs, 100), limitMs, () => null);
}

// Closes the browser in order, as DevTools' Browser.close does when Playwright closes it, but by
// our own limits: Playwright kills a browser still closing after 30 s, which a busy computer can
// take. One that has not closed after `limitMs` (a page's script holding it) is killed; past
// `noteAfterMs` the log says that it is still given time. Returns once every process of the
// browser has ended: one still shutting down may write to its profile, which is then moved.
async function endBrowser(context, limitMs, noteAfterMs = limitMs) {
  const open = openBrowsers.get(context);
  if (!open) return;
  const end = Date.now() + limitMs;
  const closing = new Promise((resolve) => { context.once('close', () => resolve(true)); });
  askToClose(context);
  let closed = await within(closing, noteAfterMs, () => false);
  if (!closed && noteAfterMs < limitMs) {
    log(`the browser has not closed after ${noteAfterMs} ms; it gets up to ${limitMs} ms to write its profile`);
    closed = await within(closing, limitMs - noteAfterMs, () => false);
  }
  if (closed) {
    if (await groupEnded(open.group, 0)) return;
    // Its last writes come soon after its connection ends; a renderer whose script never ends
    // would go on for good.
    const lingerMs = Math.min(lingerLimitMs, Math.max(0, end - Date.now()));
    log(`the browser's connection has closed; its other processes are given ${lingerMs} ms to end`);
    if (await groupEnded(open.group, lingerMs)) return;
    log(`the browser's processes did not end within ${lingerMs} ms of its connection; they are killed`);
  } else {
    log(`the browser did not close within ${limitMs} ms; it is killed`);
  }
  killBrowsers(open.group);
  if (!(await groupEnded(open.group, killedLimitMs))) log(`the browser's processes outlived SIGKILL by ${killedLimitMs} ms`);
}

async function askToClose(context) {
  try {
    const session = await context.browser().newBrowserCDPSession();
    await session.send('Browser.close');
  } catch {
    // it is closing or gone already
  }
}

// The processes of this computer as /proc lists them: id, state, parent and process group.
function processes() {
  let entries = [];
  try { entries = fs.readdirSync('/proc'); } catch { return []; }
  const found = [];
  for (const entry of entries) {
    if (!/^[0-9]+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    found.push({ pid: Number(entry), state: fields[0], parent: Number(fields[1]), group: Number(fields[2]) });
  }
  return found;
}

// The process groups this process's children lead: Playwright makes each browser it starts one.
function childGroups() {
  return processes().filter((p) => p.parent === process.pid && p.group === p.pid).map((p) => p.pid);
}

// Whether every process of `group` has ended within `limitMs` (a zombie has: it runs no more).
async function groupEnded(group, limitMs) {
  if (!group) return true;
  const ended = () => !processes().some((p) => p.group === group && p.state !== 'Z');
  return Boolean(await waitFor(ended, Math.max(0, limitMs), 50)) || ended();
}

// Kills the browser of `group`, or every browser this process started, with its process group,
// which takes the renderers along.
function killBrowsers(group) {
  const groups = group ? [group] : childGroups();
  for (const leader of groups) {
    try {
      process.kill(-leader, 'SIGKILL');
    } catch {
      // it ended meanwhile
    }
  }
}

module.exports = { quietLimitMs, openBrowsers, openProfile, holdBack, endBrowser, killBrowsers };
