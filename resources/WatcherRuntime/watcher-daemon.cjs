'use strict';
// The Orvanta school watcher: its runs and the daemon. The desktop app starts it with the
// runtime's node and supervises it; it keeps the student's school-portal session in a Chromium
// profile of its own and tells the service what it sees. Its parts, in watcher/ beside it:
// basics.cjs (log, failures, bounded waits), files.cjs (safe files and folders), service.cjs (the
// exchange with the service and the labels it carries), browser.cjs (a browser's life) and
// cookies.cjs (the kept cookies).
//
// Command lines (every value as --name=value):
//   daemon:    --token-stdin --base-url=B
//   discovery: --discover --base-url=B
//   login:     --login=ID --label=L --url=U --profile-key=K --base-url=B [--token-stdin]
// With --token-stdin the first line of standard input is the token for the service.
//
// Files in ~/.orvanta (see files.cjs):
//   watcher/connection.json  the connected school platform (written after discovery and sign-in)
//   school/status.json       what the watcher last saw (written as it goes)
//   school/learning.json     the app's request to learn the site (read, sent on with each report)
//   watcher/heartbeat.json   {"pid", "checks", "at"}, after every check of the daemon
//   watcher/profiles/<K>/    one Chromium profile per profile key, with its kept cookies
//
// A discovery run opens the service's "startUrl" and ends, printing
//   ORVANTA_SCHOOL_CONNECTED<TAB>{connection as JSON}
// once a page of a known portal shows its signed-in element, or, when it ends without one,
//   ORVANTA_SCHOOL_FAILED<TAB>code
// with code platforms_unavailable, no_start_page, invalid_platform, unsafe_folder, unusable_folder,
// not_signed_in (the student closed the window), browser_timeout, page_timeout, run_limit (the
// limits below) or error. A sign-in run logs the same code when it fails.
// The connection's JSON is one line whatever its texts hold: U+2028 and U+2029 are written
// escaped, since the app also ends lines at them. A discovery run signs in under
// profiles/.discovery, a name no id can take, and moves that folder to the platform's own. A
// sign-in run ends when its portal shows that element or the student closes the window.
// Every navigation waits for the page's answer only, never for all its pictures, frames and
// scripts: a portal carrying one resource that never answers is still signed in, and its
// signed-in element is looked for while the page goes on loading.
// A discovery or sign-in run ends by its own limits whatever the portal or the computer does:
// 60 s for the service's list, 15 minutes for the browser to start (browser_timeout),
// ORVANTA_WATCHER_PAGE_LIMIT_MS (30 s) for the first page's answer (page_timeout), then
// ORVANTA_WATCHER_RUN_LIMIT_MS (15 minutes) for the signed-in element (run_limit), the polls' own
// work included.
// A sign-in's cookies are kept as soon as it is seen, and once more, like a check's, right before
// the browser closes (see cookies.cjs and browser.cjs); on SIGTERM, SIGINT or SIGHUP those of
// every open browser, before any of them is ended (Playwright's own handlers are off). The
// connection is written only once they are kept. A browser that holds a sign-in just seen gets 15
// minutes to close in order, any other 60 s; past that it is killed. A run goes on only once
// every process of its browser has ended, so a discovery moves its profile (emptied as it starts)
// when nothing writes to it, setting the platform's earlier profile aside first and removing it
// afterwards as far as it can. A sign-in run or a discovery puts a plain folder in the place of a
// link, a file or a folder this account cannot open at its profile's name, setting that aside unread.
// The daemon checks the saved connection in a headless browser every ORVANTA_WATCHER_INTERVAL_MS
// (15 minutes) and ends on SIGTERM. Before a check's or a sign-in's browser starts, a browser lock
// in the profile that no browser of the watcher holds is set aside. A check that cannot run (its
// profile is a link or cannot be opened or written, its browser does not start, the service's list
// cannot be had) writes a status "connected": false whose
// "actionReason" leads to connecting again ("reauth_required" for the profile, else
// "connector_stale"), and logs why. A check gives the browser 5 minutes to start, the portal page
// ORVANTA_WATCHER_PAGE_LIMIT_MS (30 s) to answer and then ORVANTA_WATCHER_CHECK_LIMIT_MS (15 s) to
// show its signed-in element; past either the page's work is abandoned and the portal counts as
// signed out (its status and report say so as after any check), so a page that never answers or
// whose script never ends cannot hold the daemon. After every check the daemon writes its
// heartbeat: the app restarts a daemon whose count stops moving. ORVANTA_WATCHER_HEADLESS=1 keeps
// every window hidden (tests).

const os = require('os');
const path = require('path');
const { RunError, log, isTimeout, waitFor, within } = require('./watcher/basics.cjs');
const {
  files, discoveryProfile, writePrivate, notWritten, readJson, checkedKey,
  profileFolder, signInProfileFolder, readyForBrowser, clearProfile, replaceProfile, checkFolders,
} = require('./watcher/files.cjs');
const { readToken, service, cleaned, label, capped, oneLine, platforms, isSchoolURL } = require('./watcher/service.cjs');
const { quietLimitMs, openBrowsers, holdBack, endBrowser, killBrowsers } = require('./watcher/browser.cjs');
const { openWithKeptCookies, keepCookies, writeHeldCookies } = require('./watcher/cookies.cjs');

const minute = 60 * 1000;
// The limits of a run the student waits on (discovery, sign-in). A busy computer starts and
// closes a browser slowly, and only the student's giving up should end the run.
const runLimitMs = Number(process.env.ORVANTA_WATCHER_RUN_LIMIT_MS) || 15 * minute;
const runStartLimitMs = 15 * minute;
// A browser that holds a sign-in just seen writes it to its profile as it closes: killing it
// early may lose the sign-in the student just made.
const signInCloseLimitMs = 15 * minute;
const runCloseLimitMs = minute;
// The limits of the daemon's check. Together they stay well inside the ten minutes the app
// gives a check before it counts the daemon as stuck.
const checkStartLimitMs = 5 * minute;
// How long the school's first page may take to answer, in a run as in a check.
const pageLimitMs = Number(process.env.ORVANTA_WATCHER_PAGE_LIMIT_MS) || 30000;
const checkLimitMs = Number(process.env.ORVANTA_WATCHER_CHECK_LIMIT_MS) || 15000;
const checkCloseLimitMs = minute;
// What a SIGTERM leaves to keep the open browsers' cookies: the app kills 5 s after it. The first
// part of it holds the pages' requests back and waits for those under way.
const cookiesOnSignalLimitMs = 4000;
const quietOnSignalLimitMs = 1500;

function parseArguments(argv) {
  const options = {};
  for (const argument of argv) {
    const match = /^--([a-z-]+)(?:=(.*))?$/s.exec(argument);
    if (!match) throw new Error(`unexpected argument ${JSON.stringify(argument)}`);
    options[match[1]] = match[2] === undefined ? true : match[2];
  }
  if (typeof options['base-url'] !== 'string') throw new Error('--base-url=… is required');
  return options;
}

// Opens `url` and waits for the page's answer only: the signed-in element is looked for while
// pictures, frames and scripts go on loading, one of which may never answer.
async function open(page, url, limitMs) {
  try {
    await page.goto(url, { waitUntil: 'commit', timeout: Math.max(1, limitMs) });
  } catch (error) {
    if (isTimeout(error)) throw new RunError('page_timeout', `the page sent no answer within ${limitMs} ms`);
    throw error;
  }
}

// A page is looked at while it still arrives, so its school's name may stand further down than
// its signed-in element: the name is waited for until the document is read whole, or for a few
// seconds at most when it never is (a script that never answers holds it).
const signedInSince = new WeakMap();
const schoolNamePatienceMs = 5000;
async function schoolNameIsDue(page) {
  if (!signedInSince.has(page)) signedInSince.set(page, Date.now());
  if (Date.now() - signedInSince.get(page) >= schoolNamePatienceMs) return true;
  return page.evaluate(() => document.readyState !== 'loading');
}

// The signed-in portal among the context's pages: its platform and school name, or null.
async function signedInPortal(context, known) {
  for (const page of context.pages()) {
    let origin;
    try { origin = new URL(page.url()).origin; } catch { continue; }
    const platform = known.find((p) => p.origin === origin);
    if (!platform) continue;
    try {
      if (!(await page.$(platform.signedInSelector))) continue;
      const element = platform.schoolLabelSelector ? await page.$(platform.schoolLabelSelector) : null;
      if (platform.schoolLabelSelector && !element && !(await schoolNameIsDue(page))) continue;
      const school = element ? await element.textContent().catch(() => null) : null;
      const name = school ? capped(cleaned(school).trim()) : '';
      return { platform, origin, schoolLabel: name || undefined };
    } catch {
      continue;  // the page navigated meanwhile
    }
  }
  return null;
}

function recordConnection(found, profileKey) {
  const now = new Date().toISOString();
  const connection = {
    platformId: found.platform.id, platformLabel: found.platform.label, origin: found.origin,
    profileKey, connectedAt: now,
  };
  if (found.schoolLabel) connection.schoolLabel = found.schoolLabel;
  writePrivate(files.connection, connection);
  writeStatus(connection, true, now);
  return connection;
}

// `reason`: what the student is to do, when the check found something else than a portal's answer.
// The status is written from what this run knows; of the last one only the time of its last
// success is carried on, for the same portal: nothing else of a file found there is written back.
function writeStatus(connection, connected, observedAt, reason) {
  const sourceKey = `vendor:${connection.platformId}`;
  const previous = readJson(files.status);
  const status = {
    sourceKey,
    platformLabel: connection.platformLabel,
    connected,
    syncMode: 'browser',
    actionReason: reason || (connected ? 'none' : 'reauth_required'),
    lastObservedAt: observedAt,
  };
  if (connection.schoolLabel) status.schoolLabel = connection.schoolLabel;
  if (connected) {
    status.lastSuccessAt = observedAt;
  } else if (previous && previous.sourceKey === sourceKey && typeof previous.lastSuccessAt === 'string') {
    status.lastSuccessAt = previous.lastSuccessAt;
  }
  writePrivate(files.status, status);
}

// `waitFor` within its own limit, the polls' work included: a poll waits on the page's own
// thread, which a script that never ends holds for good, so the limit is kept outside the polls
// and their work is left behind when it passes.
function pollWithin(condition, limitMs) {
  return within(waitFor(condition, limitMs), limitMs, () => {
    log(`no signed-in portal page answered within ${limitMs} ms; the run is abandoned`);
    return null;
  });
}

// The part of a run the student takes part in: `url` opens in a window of the profile, and the
// run waits until `seen` finds the sign-in or the student closes the window, within the run's
// limit. Gives the sign-in seen, or `closedByStudent`. The browser is closed either way.
const closedByStudent = Symbol('closed by the student');
async function signIn(folder, headless, url, seen) {
  const context = await openWithKeptCookies(folder, headless, runStartLimitMs);
  let closed = false;
  context.on('close', () => { closed = true; });
  let found = null;
  try {
    const page = context.pages()[0] || await context.newPage();
    try {
      await open(page, url, pageLimitMs);
    } catch (error) {
      if (error instanceof RunError) throw error;
      // The window is the student's: from the browser's own error page, or from a page they went
      // to instead, they can still sign in.
      if (!closed) log(`the first page did not open (${error.message}); waiting for the student`);
    }
    // The student's time starts once the page is there.
    found = await pollWithin(async () => (closed ? closedByStudent : seen(context)), runLimitMs);
    if (!found) throw new RunError('run_limit', `no signed-in portal was seen within ${runLimitMs} ms`);
    if (found !== closedByStudent) {
      // Kept as soon as seen, whatever ends the browser from here on; then again once the portal's
      // pages can no longer change them (a page renewing the sign-in meanwhile).
      await keepSignIn(context, () => closed);
      await holdBack(context, quietLimitMs);
      await keepSignIn(context, () => closed);
    }
    return found;
  } finally {
    if (found && found !== closedByStudent) {
      await endBrowser(context, signInCloseLimitMs, runCloseLimitMs);
    } else {
      await endBrowser(context, runCloseLimitMs);
    }
  }
}

// The cookies of a sign-in just seen, kept within a minute: with the close's quarter of an hour,
// the run stays within the app's backstop.
async function keepSignIn(context, closedByTheStudent) {
  try {
    await keepCookies(context, runCloseLimitMs);
  } catch (error) {
    // A browser the student closed in order has written its profile itself.
    if (!closedByTheStudent()) throw error;
    log(`the browser closed before its cookies were taken: ${error.message}`);
  }
}

async function discover(options, headless) {
  checkFolders();
  const { startUrl, list } = await platforms(options['base-url']);
  if (!isSchoolURL(startUrl)) throw new RunError('no_start_page', 'the service named no usable start page');
  // Each discovery starts from an empty profile: one an earlier run left (ended before it moved
  // its folder) holds a sign-in nobody made now. Only one discovery runs at a time.
  clearProfile(discoveryProfile);
  const found = await signIn(profileFolder(discoveryProfile), headless, startUrl,
    (context) => signedInPortal(context, list));
  if (found === closedByStudent) throw new RunError('not_signed_in', 'no signed-in school portal was seen');
  // The signed-in profile becomes the platform's own, in place of any earlier one, whatever that
  // holds; the folder moved from is never the one removed. Every process of its browser has ended
  // by now.
  const target = signInProfileFolder(checkedKey(found.platform.id));
  const moved = profileFolder(discoveryProfile);
  if (target === moved) throw new RunError('invalid_platform', `the platform id names the sign-in's own folder`);
  replaceProfile(discoveryProfile, path.basename(target));
  const connection = recordConnection(found, found.platform.id);
  process.stdout.write(`ORVANTA_SCHOOL_CONNECTED\t${oneLine(connection)}\n`);
  return 0;
}

async function login(options, headless) {
  const url = options.url;
  if (!isSchoolURL(url)) throw new Error('the sign-in address is not a secure school URL');
  checkedKey(options.login);
  checkedKey(options['profile-key']);
  checkFolders();
  const profile = readyForBrowser(signInProfileFolder(options['profile-key']));
  const token = options['token-stdin'] ? await readToken() : null;
  // Without the list no sign-in can be told from a student giving up: the run ends here.
  const known = (await platforms(options['base-url'])).list;
  const origin = new URL(url).origin;
  // A platform the service lists is recognised by its signed-in element alone; only one it does
  // not list (or lists without an element) counts as signed in when the student closes the window.
  const listed = known.find((p) => p.id === options.login);
  const platform = listed && typeof listed.signedInSelector === 'string' && listed.signedInSelector
    ? listed : { id: options.login, label: label(options.label), origin, signedInSelector: null };
  const found = await signIn(profile, headless, url,
    (context) => (platform.signedInSelector ? signedInPortal(context, [platform]) : null));
  if (found === closedByStudent && platform.signedInSelector) return 1;
  const connected = found === closedByStudent ? { platform, origin } : found;
  recordConnection(connected, options['profile-key']);
  if (token) await report(options['base-url'], token, true, connected.platform.id).catch((e) => log(e.message));
  return 0;
}

async function report(base, token, connected, platformId) {
  const body = { connected, observedAt: new Date().toISOString() };
  if (platformId) body.platformId = platformId;
  const learning = readJson(files.learning);
  if (learning) body.learning = learning;
  await service(base, 'POST', '/api/native/school/watcher/report', token, body);
}

async function check(base, token) {
  const connection = readJson(files.connection);
  if (!connection || !isSchoolURL(connection.origin)) {
    await report(base, token, false);
    return;
  }
  let connected = false;
  let reason;
  try {
    const known = (await platforms(base)).list;
    const platform = known.find((p) => p.id === connection.platformId);
    if (platform) {
      const profile = readyForBrowser(profileFolder(checkedKey(connection.profileKey)));
      const context = await openWithKeptCookies(profile, true, checkStartLimitMs);
      try {
        connected = await signedInWithin(context, connection.origin, platform);
        // A portal may renew its sign-in at each visit, or from the page's own requests after it:
        // the next check needs the cookie as the portal last set it.
        await holdBack(context, quietLimitMs);
        await keepCookies(context, checkCloseLimitMs).catch((error) => log(`the portal's cookies were not kept: ${error.message}`));
      } finally {
        await endBrowser(context, checkCloseLimitMs);
      }
    }
  } catch (error) {
    // A check that could not look never leaves the last one's answer standing. A profile that
    // cannot be used is mended by connecting the school again; anything else, by a new start.
    const profileUnusable = error instanceof RunError && ['unsafe_folder', 'unusable_folder'].includes(error.code);
    reason = profileUnusable ? 'reauth_required' : 'connector_stale';
    log(`the check could not run (${error.message}); the school counts as not connected (${reason})`);
  }
  try {
    writeStatus(connection, connected, new Date().toISOString(), reason);
  } catch (error) {
    notWritten(files.status, error);
  }
  await report(base, token, connected, connection.platformId);
}

// Whether the portal shows its signed-in element within the check's limits; past them the
// portal counts as signed out, as when the element never shows.
async function signedInWithin(context, origin, platform) {
  const page = context.pages()[0] || await context.newPage();
  try {
    await open(page, origin, pageLimitMs);
  } catch (error) {
    if (!(error instanceof RunError)) throw error;
    log(`the portal page sent no answer within ${pageLimitMs} ms; the check is abandoned`);
    return false;
  }
  // Each poll waits on the page's own thread, which a script that never ends holds for good:
  // the limit is kept outside the polls, and their work is left behind when it passes.
  let polling = false;
  const poll = async () => {
    polling = true;
    try {
      return await signedInPortal(context, [platform]);
    } finally {
      polling = false;
    }
  };
  const seen = await within(waitFor(poll, checkLimitMs), checkLimitMs, () => null);
  if (!seen) {
    // Unlike a page that sent no answer (above): this one answered, without a sign-in to see.
    log(`the portal page answered, but no signed-in element was seen within ${checkLimitMs} ms` +
      `${polling ? ' (a look at the page was still waiting on it)' : ''}; the portal counts as signed out`);
  }
  return Boolean(seen);
}

// Ends the process on SIGTERM (the app's stop), SIGINT or SIGHUP, keeping first what the open
// browsers hold: their pages are kept from changing the cookies, the cookies are taken from every
// browser, and only then are the browsers killed. Playwright's own handlers are off (see
// browser.cjs): they would close the browsers meanwhile.
let ending = false;
function endOnSignal(signal) {
  if (ending) return;
  ending = true;
  // Cookies held since a full disk refused them get their last chance.
  writeHeldCookies();
  const end = Date.now() + cookiesOnSignalLimitMs;
  const keeping = [...openBrowsers.keys()].map(async (context) => {
    try {
      await holdBack(context, quietOnSignalLimitMs, { settle: false });
      await keepCookies(context, Math.max(1, end - Date.now()));
    } catch (error) {
      log(`the portal's cookies were not kept: ${error.message}`);
    }
  });
  within(Promise.all(keeping), cookiesOnSignalLimitMs, () => log(`the cookies were not all kept within ${cookiesOnSignalLimitMs} ms`))
    .finally(() => {
      killBrowsers();
      process.exit(signal === 'SIGTERM' ? 0 : 128 + os.constants.signals[signal]);
    });
}

async function daemon(options) {
  const token = await readToken();
  const interval = Number(process.env.ORVANTA_WATCHER_INTERVAL_MS) || 15 * 60 * 1000;
  for (let checks = 1; ; checks += 1) {
    await check(options['base-url'], token).catch((error) => log('check failed:', error.message));
    // The app's sign that this loop still moves: it restarts a daemon whose count stands still.
    try {
      writePrivate(files.heartbeat, { pid: process.pid, checks, at: new Date().toISOString() });
    } catch (error) {
      notWritten(files.heartbeat, error);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

async function main() {
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, endOnSignal);
  const options = parseArguments(process.argv.slice(2));
  const headless = process.env.ORVANTA_WATCHER_HEADLESS === '1';
  if (options.discover) return discover(options, headless);
  if (typeof options.login === 'string') return login(options, headless);
  if (options['token-stdin']) return daemon(options);
  throw new Error('no mode given');
}

main().then((code) => process.exit(code), (error) => {
  const code = error instanceof RunError ? error.code : 'error';
  log(`failed (${code}):`, error.message);
  if (process.argv.includes('--discover')) process.stdout.write(`ORVANTA_SCHOOL_FAILED\t${code}\n`);
  process.exit(1);
});
