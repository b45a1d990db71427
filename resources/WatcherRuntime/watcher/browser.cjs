'use strict';
// A browser's life: Chromium opened on a profile folder, reaching the network only through a proxy
// of its own (proxy.cjs); before its cookies are taken for the last time, nothing of it may reach the
// portal any more (see holdBack); its close, which ends only once every process of the browser has
// ended.

const fs = require('fs');
const path = require('path');
const { RunError, log, isTimeout, waitFor, within } = require('./basics.cjs');
const { BrowserProxy } = require('./proxy.cjs');

// A service worker's requests are its own, not a page's: Playwright reports them only with this set
// (read as each worker starts).
process.env.PW_EXPERIMENTAL_SERVICE_WORKER_NETWORK_EVENTS = '1';

// How long the answers the portal owes are waited for before the cookies are taken for the last
// time: a request that never answers (a tracker) costs a check no more.
const quietLimitMs = 10000;
// What a page's script does shortly after it loaded (a renewed value it sets itself, a token
// refresh) is waited for: until the cookies and the requests have been still this long, or the
// limit has passed (a page that renews every few moments is never still).
const stillMs = 2500;
const settleLimitMs = 6000;
// How long the processes of a browser whose DevTools connection has ended are given to end too.
const lingerLimitMs = 15000;
// How long processes killed with SIGKILL may take to be gone.
const killedLimitMs = 10000;

// The browsers open now: each context's profile folder, its browser's process group, its proxy
// and the requests the browser reports under way (each with when it was seen).
const openBrowsers = new Map();

// A browser on the profile in `folder`.
async function openProfile(folder, headless, startLimitMs) {
  const { chromium } = require('playwright');
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  const browser = path.join(process.env.PLAYWRIGHT_BROWSERS_PATH || '', 'chromium');
  const groupsBefore = new Set(childGroups());
  const proxy = new BrowserProxy();
  let context;
  try {
    context = await chromium.launchPersistentContext(folder, {
      headless,
      executablePath: fs.existsSync(browser) ? browser : undefined,
      // Chromium's own sandbox cannot start as root (containers, CI).
      chromiumSandbox: process.getuid() !== 0,
      timeout: startLimitMs,
      // Every connection, to loopback too (Playwright sends that through the proxy as well).
      proxy: { server: await proxy.listen() },
      // The script's own handlers take every browser's cookies before any of them closes;
      // Playwright's would start closing them meanwhile.
      handleSIGTERM: false,
      handleSIGINT: false,
      handleSIGHUP: false,
    });
  } catch (error) {
    proxy.close();
    if (isTimeout(error)) throw new RunError('browser_timeout', `the browser did not start within ${startLimitMs} ms`);
    // Playwright appends its call log and the browser's output (kilobytes, at every check): the
    // log keeps the first line.
    throw new Error(`the browser did not start: ${String(error.message).split('\n')[0].trim()}`);
  }
  const underWay = new Map();
  context.on('request', (request) => underWay.set(request, Date.now()));
  context.on('response', (response) => underWay.delete(response.request()));
  context.on('requestfailed', (request) => underWay.delete(request));
  context.on('requestfinished', (request) => underWay.delete(request));
  // Playwright makes each browser it starts the leader of a process group of its own.
  const group = childGroups().find((pid) => !groupsBefore.has(pid)) || null;
  const open = { folder, group, proxy, underWay, sharedWorkers: new Map(), heldAt: Infinity };
  openBrowsers.set(context, open);
  context.on('close', () => {
    openBrowsers.delete(context);
    proxy.close();
  });
  await watchSharedWorkers(context, open).catch((error) => log(`the portal's shared workers cannot be followed: ${error.message}`));
  return context;
}

// A shared worker is no page's: Playwright reports none of its requests, and the request for its
// script stays under way for good among the page's. The browser is asked of them directly.
async function watchSharedWorkers(context, open) {
  const session = await context.browser().newBrowserCDPSession();
  const { sharedWorkers } = open;
  const attach = async ({ targetInfo }) => {
    if (targetInfo.type !== 'shared_worker') return;
    const { sessionId } = await session.send('Target.attachToTarget', { targetId: targetInfo.targetId, flatten: false });
    sharedWorkers.set(sessionId, { url: targetInfo.url, underWay: new Map() });
    await session.send('Target.sendMessageToTarget', {
      sessionId, message: JSON.stringify({ id: 1, method: 'Network.enable' }),
    });
  };
  session.on('Target.targetCreated', (event) => attach(event).catch(() => {}));
  session.on('Target.detachedFromTarget', ({ sessionId }) => sharedWorkers.delete(sessionId));
  session.on('Target.receivedMessageFromTarget', ({ sessionId, message }) => {
    const worker = sharedWorkers.get(sessionId);
    let event;
    try { event = JSON.parse(message); } catch { return; }
    if (!worker || !event.params) return;
    if (event.method === 'Network.requestWillBeSent') worker.underWay.set(event.params.requestId, Date.now());
    if (['Network.responseReceived', 'Network.loadingFinished', 'Network.loadingFailed'].includes(event.method)) {
      worker.underWay.delete(event.params.requestId);
    }
  });
  await session.send('Target.setDiscoverTargets', { discover: true });
}

// The requests the browser reports under way that were sent before it was held back: those after
// it never reach the portal. The request for a shared worker's script, which Playwright never sees
// answered, is the worker's, whose own requests count instead.
function owedRequests(open) {
  const workerScripts = new Set([...open.sharedWorkers.values()].map((worker) => worker.url));
  let count = 0;
  for (const [request, seenAt] of open.underWay) {
    if (seenAt <= open.heldAt && !workerScripts.has(request.url())) count += 1;
  }
  for (const worker of open.sharedWorkers.values()) {
    for (const seenAt of worker.underWay.values()) if (seenAt <= open.heldAt) count += 1;
  }
  return count;
}

// Leaves the portal no way to change the cookies once they are taken: nothing of the browser
// reaches the portal after this, and every answer the portal owes has come, so the cookies the
// browser holds then are the ones the portal holds.
//  1. `settle`: what the pages' scripts do shortly after the load is waited for, until the
//     cookies and the requests have been still a moment (bounded).
//  2. The browser's proxy holds everything back: no new connection, no byte more on those open,
//     whoever sends it (a page, a worker of any kind, a popup, the browser finishing a request of a
//     page that has gone). Nothing is cancelled: the pages stay as they are, so their unload
//     handlers run only once nothing they send can reach the portal.
//  3. The answers owed are waited for: those of the requests the browser reports under way that
//     were sent before, and those the proxy sees owed on its connections.
// Each step is bounded (the last by `limitMs`): a page whose script never ends, or a request never
// answered, costs only the wait. On a signal (no time to settle) the first step is skipped.
async function holdBack(context, limitMs, { settle = true } = {}) {
  const open = openBrowsers.get(context);
  if (!open) return;
  if (settle) await settled(context, open, settleLimitMs);
  open.proxy.hold();
  open.heldAt = Date.now();
  const owed = () => owedRequests(open) + open.proxy.owing();
  const answered = await within(waitFor(() => owed() === 0, limitMs, 50), limitMs, () => false);
  if (!answered) log(`${owed()} of the answers the portal owed did not come within ${limitMs} ms`);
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
    if (now !== last || owedRequests(open) > 0 || open.proxy.owing() > 0) {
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
  // Whatever the pages send as they close (their unload handlers) never reaches the portal.
  open.proxy.hold();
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
  if (!group) for (const open of openBrowsers.values()) open.proxy.hold();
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
