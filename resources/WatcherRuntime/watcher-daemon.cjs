'use strict';
// The Orvanta school watcher. The desktop app starts it with the runtime's node and
// supervises it; it keeps the student's school-portal session in a Chromium profile of its
// own and tells the service what it sees.
//
// Command lines (every value as --name=value):
//   daemon:    --token-stdin --base-url=B
//   discovery: --discover --base-url=B
//   login:     --login=ID --label=L --url=U --profile-key=K --base-url=B [--token-stdin]
// With --token-stdin the first line of standard input is the token for the service.
//
// Files in ~/.orvanta (folders 0700, files 0600):
//   watcher/connection.json  the connected school platform (written after discovery and sign-in)
//   school/status.json       what the watcher last saw (written as it goes)
//   school/learning.json     the app's request to learn the site (read, sent on with each report)
//   watcher/profiles/<K>/    one Chromium profile per profile key, with
//     watcher/profiles/<K>/orvanta-cookies.json  the portal's cookies as last seen (see below)
//
// The exchange with the service, all JSON over https at B:
//   GET  /api/native/school/platforms   -> {"startUrl"?: text, "platforms": [{"id", "label",
//        "origin", "signedInSelector", "schoolLabelSelector"?}]}   the portals it can recognise
//   POST /api/native/school/watcher/report  (Authorization: Bearer token)
//        {"connected", "platformId"?, "observedAt", "learning"?}   once per check
// A discovery run opens "startUrl" and ends, printing
//   ORVANTA_SCHOOL_CONNECTED<TAB>{connection as JSON}
// once a page of a known portal shows its signed-in element, or, when it ends without one,
//   ORVANTA_SCHOOL_FAILED<TAB>code
// with code platforms_unavailable, no_start_page, invalid_platform, unsafe_folder, not_signed_in
// (the student closed the window), browser_timeout, page_timeout, run_limit (the limits below)
// or error. A sign-in run logs the same code when it fails.
// The connection's JSON is one line whatever its texts hold: U+2028 and U+2029 are written
// escaped, since the app also ends lines at them. Every label taken from a portal page or the
// service's list loses its control characters (those that break a line become spaces), the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) and U+FEFF,
// and is cut to 200 characters. An answer of the service over 1 MiB is refused unread.
// Every platform id and profile key becomes a folder name, so each must match
// /^[a-z0-9_-]{1,80}$/; a run given any other refuses to start and touches no file. A discovery
// run signs in under profiles/.discovery, a name no id can take, and moves that folder to the
// platform's own. Nothing is removed or renamed through a link: ~/.orvanta itself and
// "watcher", "watcher/profiles" and "school" inside it must be plain folders (code unsafe_folder
// otherwise), and so must a profile folder that exists. A sign-in run ends when its
// portal shows that element or the student closes the window.
// Every navigation waits for the page's answer only, never for all its pictures, frames and
// scripts: a portal carrying one resource that never answers is still signed in, and its
// signed-in element is looked for while the page goes on loading.
// A discovery or sign-in run ends by its own limits whatever the portal or the computer does:
// 60 s for the service's list, 15 minutes for the browser to start (browser_timeout), then
// ORVANTA_WATCHER_RUN_LIMIT_MS (15 minutes) for the page's answer (page_timeout) and the
// signed-in element (run_limit), the polls' own work included.
// A sign-in lives in the portal's cookies, and Chromium writes a changed cookie to its profile
// only every half minute or when it is closed in order; one that lasts for the browser's session
// it never keeps. So the cookies are taken from the running browser before anything may end it:
// a sign-in as soon as it is seen, and once more, like a check's, when the portal's pages can no
// longer change them (their new requests held back, those under way answered, the pages blank)
// right before the browser closes; on SIGTERM, SIGINT or SIGHUP those of every open browser,
// before any of them is ended (Playwright's own handlers are off). They are kept in
// orvanta-cookies.json inside the profile's folder (0600, written anew, never read or written
// through a link; a folder in its place is set aside unread), which moves and goes with the
// profile. A browser opened on the profile gets back what it lacks of them (those that last for
// its session) and, when they were kept after it last wrote its own store, the others too: a
// kept cookie never replaces a newer one. The connection is written only once they are kept.
// A browser is then closed in order (DevTools' Browser.close, without Playwright's 30 s kill): one
// that holds a sign-in just seen gets 15 minutes, any other 60 s; past that it is killed. A run
// goes on only once every process of its browser has ended, so a discovery moves its profile
// (emptied as it starts) when nothing writes to it. A sign-in run puts a plain folder in the
// place of a link or file at its profile's name, setting that aside unread. The daemon checks
// the saved connection in a headless browser every ORVANTA_WATCHER_INTERVAL_MS (15 minutes) and
// ends on SIGTERM. A check that cannot run (its profile is a link, its browser does not start,
// the service's list cannot be had) writes a status "connected": false whose "actionReason"
// leads to connecting again ("reauth_required" for the profile, else "connector_stale"), and
// logs why. A check gives the browser 5 minutes to start, the portal page
// ORVANTA_WATCHER_PAGE_LIMIT_MS (30 s) to answer and then ORVANTA_WATCHER_CHECK_LIMIT_MS (15 s) to
// show its signed-in element; past either the page's work is abandoned and the portal counts as
// signed out (its status and report say so as after any check), so a page that never answers or
// whose script never ends cannot hold the daemon. After every check the
// daemon writes watcher/heartbeat.json ({"pid", "checks", "at"}): the app restarts a daemon
// whose count stops moving. ORVANTA_WATCHER_HEADLESS=1 keeps every window hidden (tests).

const fs = require('fs');
const os = require('os');
const path = require('path');

const home = path.join(os.homedir(), '.orvanta');
// Each file as its folder inside ~/.orvanta and its name.
const files = {
  connection: [['watcher'], 'connection.json'],
  status: [['school'], 'status.json'],
  learning: [['school'], 'learning.json'],
  heartbeat: [['watcher'], 'heartbeat.json'],
};
const profilesFolder = ['watcher', 'profiles'];
const discoveryProfile = '.discovery';
const profileKeyPattern = /^[a-z0-9_-]{1,80}$/;
const cookieJarName = 'orvanta-cookies.json';
const labelLimit = 200;
const answerLimit = 1024 * 1024;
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
const checkPageLimitMs = Number(process.env.ORVANTA_WATCHER_PAGE_LIMIT_MS) || 30000;
const checkLimitMs = Number(process.env.ORVANTA_WATCHER_CHECK_LIMIT_MS) || 15000;
const checkCloseLimitMs = minute;
// How long the portal's pages are given to finish what they have under way before the cookies are
// taken for the last time: a request that never answers (a tracker) costs a check no more.
const quietLimitMs = 10000;
const blankLimitMs = 3000;
// What a SIGTERM leaves to keep the open browsers' cookies: the app kills 5 s after it. The first
// part of it holds the pages' requests back and waits for those under way.
const cookiesOnSignalLimitMs = 4000;
const quietOnSignalLimitMs = 1500;
// How long the processes of a browser whose DevTools connection has ended are given to end too.
const lingerLimitMs = 15000;
// How long processes killed with SIGKILL may take to be gone.
const killedLimitMs = 10000;

// A failure the app can tell the student about (see the failure line above).
class RunError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}
const pollMs = 500;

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

function log(...parts) {
  process.stderr.write(`${new Date().toISOString()} ${parts.join(' ')}\n`);
}

// A folder inside ~/.orvanta, each step of it (~/.orvanta included) checked without following
// links and made (0700) when missing. Removals and renames happen only in such folders: through
// a link they would reach whatever it points at.
function plainFolder(parts) {
  fs.mkdirSync(os.homedir(), { recursive: true, mode: 0o700 });
  let folder = os.homedir();
  for (const part of ['.orvanta', ...parts]) {
    folder = path.join(folder, part);
    let info;
    try {
      info = fs.lstatSync(folder);
    } catch (error) {
      if (error.code !== 'ENOENT') throw error;
      try {
        fs.mkdirSync(folder, { mode: 0o700 });
      } catch (made) {
        if (made.code !== 'EEXIST') throw made;
      }
      info = fs.lstatSync(folder);
    }
    if (!info.isDirectory()) throw new RunError('unsafe_folder', notPlain(folder));
  }
  return folder;
}

// What the student reads in the log of a run that cannot go on past a folder of ours.
function notPlain(folder) {
  return `${folder} is not a plain folder (it is a link or a file): move it away, then connect your school again`;
}

function filePath([folder, name]) {
  return path.join(home, ...folder, name);
}

function writePrivate(file, value) {
  replacePrivate(path.join(plainFolder(file[0]), file[1]), value);
}

// `target` (in a folder checked plain) replaced whole by `value`, owner-only. The rename puts a
// file in the place of whatever was there, a link included, and never writes through it.
function replacePrivate(target, value) {
  const temporary = `${target}.${process.pid}.tmp`;
  fs.rmSync(temporary, { force: true });
  // Made anew ("wx"): a link left at the temporary name is never written through.
  fs.writeFileSync(temporary, JSON.stringify(value), { mode: 0o600, flag: 'wx' });
  fs.renameSync(temporary, target);
}

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(filePath(file), 'utf8'));
  } catch {
    return null;
  }
}

function readToken() {
  return new Promise((resolve, reject) => {
    let text = '';
    process.stdin.setEncoding('utf8');
    process.stdin.on('data', (chunk) => { text += chunk; });
    process.stdin.on('end', () => {
      const token = text.split('\n')[0].trim();
      if (token) resolve(token); else reject(new Error('no token on standard input'));
    });
  });
}

async function service(base, method, route, token, body) {
  const headers = { Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(base + route, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60000),
  });
  if (!response.ok) {
    await response.body?.cancel().catch(() => {});
    throw new Error(`${method} ${route}: HTTP ${response.status}`);
  }
  if (response.status === 204) return null;
  return JSON.parse(await limitedText(response, `${method} ${route}`));
}

// The body of an answer, refused as soon as it is known to pass `answerLimit`: a list of portals
// is small, and one that is not must never take the run's memory with it.
async function limitedText(response, what) {
  const tooLarge = () => new Error(`${what}: the answer is larger than ${answerLimit} bytes`);
  if (Number(response.headers.get('content-length')) > answerLimit) {
    await response.body?.cancel().catch(() => {});
    throw tooLarge();
  }
  if (!response.body) return '';
  const chunks = [];
  let size = 0;
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > answerLimit) {
      await reader.cancel().catch(() => {});
      throw tooLarge();
    }
    chunks.push(value);
  }
  return Buffer.concat(chunks).toString('utf8');
}

// Marks that would make a label show as another text, or break the line it shows in: control
// characters (C0, DEL, C1), the bidirectional embeddings, overrides and isolates, and U+FEFF.
const hiddenInLabels = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069\ufeff]/g;
const lineBreakingControls = /[\u0009-\u000d\u0085]/;

// A text without those marks; a control that breaks a line becomes a space.
function cleaned(text) {
  return text.replace(hiddenInLabels, (mark) => (lineBreakingControls.test(mark) ? ' ' : ''));
}

// A label as the app may show it: cleaned and at most `labelLimit` characters.
function label(text) {
  if (typeof text !== 'string') return text;
  return capped(cleaned(text));
}

// At most `labelLimit` characters (code points: a pair of surrogates is never cut in two).
function capped(text) {
  let count = 0;
  let end = 0;
  for (const character of text) {
    if (count === labelLimit) return text.slice(0, end);
    count += 1;
    end += character.length;
  }
  return text;
}

// A value as one line of JSON: JSON.stringify leaves U+2028 and U+2029 raw, and the app ends
// lines at them (and at U+0085, which labels no longer hold).
function oneLine(value) {
  return JSON.stringify(value).replace(/[\u0085\u2028\u2029]/g,
    (character) => `\\u${character.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

function checkedKey(key) {
  if (typeof key !== 'string' || !profileKeyPattern.test(key)) {
    throw new RunError('invalid_platform', `refusing the platform id or profile key ${JSON.stringify(key)}`);
  }
  return key;
}

// The folder of a profile directly inside the profiles folder; one that exists must be a plain
// folder, never a link that a removal or a browser would follow.
function profileFolder(name) {
  const folder = path.join(plainFolder(profilesFolder), name);
  let info = null;
  try {
    info = fs.lstatSync(folder);
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  if (info && !info.isDirectory()) throw new RunError('unsafe_folder', notPlain(folder));
  return folder;
}

// The folder of a profile that a run signing in uses: anything else at its name (a link, a file)
// is set aside, never followed, and a plain folder made in its place, so the sign-in can go on.
function signInProfileFolder(name) {
  const profiles = plainFolder(profilesFolder);
  let info = null;
  try {
    info = fs.lstatSync(path.join(profiles, name));
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  if (info && !info.isDirectory()) setAside(profiles, name, 'folder');
  return profileFolder(name);
}

// Every folder a run writes in, checked before the browser opens.
function checkFolders() {
  plainFolder(profilesFolder);
  plainFolder(files.status[0]);
}

// The portals the service can recognise. A list that cannot be had, or that names a platform by
// an id that cannot be a profile key, ends the run: it is never read as "no platforms".
async function platforms(base) {
  let answer;
  try {
    answer = await service(base, 'GET', '/api/native/school/platforms');
  } catch (error) {
    throw new RunError('platforms_unavailable', `the school platform list is unavailable: ${error.message}`);
  }
  if (!answer || !Array.isArray(answer.platforms)) {
    throw new RunError('platforms_unavailable', 'the school platform list is not a list');
  }
  for (const platform of answer.platforms) checkedKey(platform && platform.id);
  const list = answer.platforms.map((platform) => ({ ...platform, label: label(platform.label) }));
  return { startUrl: answer.startUrl, list };
}

function isSchoolURL(text) {
  try {
    const url = new URL(text);
    const host = url.hostname.toLowerCase();
    if (url.username || url.password) return false;
    return (url.protocol === 'https:' && host !== '') ||
      (url.protocol === 'http:' && (host === 'localhost' || host === '127.0.0.1'));
  } catch {
    return false;
  }
}

// Playwright's own failure past a limit we gave it.
function isTimeout(error) {
  return error instanceof require('playwright').errors.TimeoutError;
}

// The browsers open now: each context's profile folder, its browser's process group and the
// requests its pages have under way.
const openBrowsers = new Map();

// A browser on the profile in `folder`, holding the cookies kept from its last use.
async function openProfile(folder, headless, startLimitMs) {
  const { chromium } = require('playwright');
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  // Read before the browser opens its store, which it may write as it starts.
  const storeWrittenAt = cookieStoreWrittenAt(folder);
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
    throw error;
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
  await restoreCookies(context, folder, storeWrittenAt, startLimitMs);
  return context;
}

const sameSiteValues = new Set(['Strict', 'Lax', 'None']);

// A cookie as Playwright gives it back to a browser, or null for anything else.
function cookieOf(value) {
  if (!value || typeof value !== 'object') return null;
  const { name, value: text, domain, path: where, expires, httpOnly, secure, sameSite } = value;
  if (![name, text, domain, where].every((field) => typeof field === 'string') || !name || !domain) return null;
  if (typeof expires !== 'number' || typeof httpOnly !== 'boolean' || typeof secure !== 'boolean') return null;
  if (!sameSiteValues.has(sameSite)) return null;
  return { name, value: text, domain, path: where, expires, httpOnly, secure, sameSite };
}

const cookieJarLimit = 8 * answerLimit;

// The cookies kept in `folder` that have not expired, and when they were kept (the file's time);
// none when there are none, or when the file is a link, not a plain file, or unreadable.
function savedCookies(folder) {
  const none = { cookies: [], keptAt: 0 };
  let text;
  let keptAt;
  let descriptor;
  try {
    descriptor = fs.openSync(path.join(folder, cookieJarName),
      fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    const info = fs.fstatSync(descriptor);
    if (!info.isFile() || info.size > cookieJarLimit) throw new Error('it is not a plain file of a sane size');
    keptAt = info.mtimeMs;
    text = fs.readFileSync(descriptor, 'utf8');
  } catch (error) {
    if (error.code !== 'ENOENT') log(`the kept cookies were not read: ${error.message}`);
    return none;
  } finally {
    if (descriptor !== undefined) fs.closeSync(descriptor);
  }
  let kept;
  try {
    kept = JSON.parse(text);
  } catch {
    log('the kept cookies were not read: they are not JSON');
    return none;
  }
  if (!Array.isArray(kept && kept.cookies)) {
    log('the kept cookies were not read: they hold no list of cookies');
    return none;
  }
  const cookies = kept.cookies.map(cookieOf);
  const dropped = cookies.filter((cookie) => !cookie).length;
  if (dropped > 0) log(`${dropped} of the kept cookies were dropped: they are not cookies`);
  const now = Date.now() / 1000;
  return {
    cookies: cookies.filter((cookie) => cookie && (cookie.expires < 0 || cookie.expires > now)),
    keptAt,
  };
}

// When the browser last wrote its own cookie store in the profile in `folder` (0: never).
// Chromium keeps it in an SQLite file whose place moved between versions.
function cookieStoreWrittenAt(folder) {
  let latest = 0;
  for (const place of [['Default', 'Network', 'Cookies'], ['Default', 'Cookies']]) {
    for (const suffix of ['', '-journal', '-wal']) {
      try {
        latest = Math.max(latest, fs.lstatSync(path.join(folder, ...place) + suffix).mtimeMs);
      } catch {
        // not there
      }
    }
  }
  return latest;
}

const cookieKey = (cookie) => `${cookie.name}\t${cookie.domain}\t${cookie.path}`;

// Gives the browser what it lacks of the cookies kept from the profile's last use: those that last
// for its session, which Chromium drops, and, when they were kept after the browser last wrote its
// store, the others too (a browser killed before it wrote them). A kept cookie never replaces the
// browser's own when the browser wrote its store later: a page may have renewed it after the keep.
async function restoreCookies(context, folder, storeWrittenAt, limitMs) {
  const kept = savedCookies(folder);
  if (kept.cookies.length === 0) return;
  const added = async () => {
    let cookies = kept.cookies;
    if (kept.keptAt <= storeWrittenAt) {
      const held = new Set((await context.cookies()).map(cookieKey));
      cookies = cookies.filter((cookie) => !held.has(cookieKey(cookie)));
    }
    try {
      await context.addCookies(cookies);
    } catch {
      // One the browser refuses costs only itself.
      for (const cookie of cookies) await context.addCookies([cookie]).catch(() => {});
    }
    return true;
  };
  if (!(await within(added(), limitMs, () => false))) log(`the kept cookies were not given back within ${limitMs} ms`);
}

// What stands at `name` in `folder` (a folder checked plain) where a plain `expected` belongs,
// renamed out of the way, never read or followed, to a name no profile key or file of ours takes.
function setAside(folder, name, expected) {
  const aside = `${name}.set-aside-${Date.now()}`;
  fs.renameSync(path.join(folder, name), path.join(folder, aside));
  log(`${path.join(folder, name)} was not a plain ${expected}; it was moved aside, unread, to ${aside}`);
}

// Takes the cookies from the running browser and keeps them in its profile's folder: what the
// portal set is then safe whatever ends the browser.
async function keepCookies(context, limitMs) {
  const open = openBrowsers.get(context);
  if (!open) throw new Error('the browser has closed');
  const cookies = await within(context.cookies(), limitMs, () => null);
  if (!cookies) throw new Error(`the browser gave no cookies within ${limitMs} ms`);
  // Checked again as every step of it was at the start: never written through a link.
  const folder = profileFolder(path.basename(open.folder));
  // A rename replaces a link or a file in place, never a folder.
  let info = null;
  try { info = fs.lstatSync(path.join(folder, cookieJarName)); } catch { /* none yet */ }
  if (info && info.isDirectory()) setAside(folder, cookieJarName, 'file');
  replacePrivate(path.join(folder, cookieJarName),
    { savedAt: new Date().toISOString(), cookies: cookies.map(cookieOf).filter(Boolean) });
}

// Leaves the portal's pages no way to change its cookies: new requests of the pages are held back
// (never reaching the portal), the answers of those under way are waited for, and the pages are
// sent to a blank one. A keepalive or token refresh that renews the sign-in after it was seen is
// then in the cookies taken next. Each step is bounded: a page whose script never ends, or a
// request never answered, costs only the wait.
async function quieten(context, limitMs, { blank = true } = {}) {
  const open = openBrowsers.get(context);
  if (!open) return;
  const end = Date.now() + limitMs;
  const left = () => Math.max(1, end - Date.now());
  const held = await within(context.route('**/*', (route) => route.abort().catch(() => {})).then(() => true),
    left(), () => false).catch(() => false);
  if (!held) log('the pages\' requests could not be held back');
  const answered = await within(waitFor(() => open.underWay.size === 0, left(), 50), left(), () => false);
  if (!answered) log(`${open.underWay.size} of the pages' requests had no answer within ${limitMs} ms`);
  if (!blank) return;
  // A page whose script never ends never leaves: it gets a moment, not the whole wait.
  const blanked = Promise.all(context.pages().map((page) => page.goto('about:blank').catch(() => {})));
  await within(blanked, Math.min(left(), blankLimitMs), () => null);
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
function writeStatus(connection, connected, observedAt, reason) {
  const previous = readJson(files.status) || {};
  const status = {
    ...previous,
    sourceKey: `vendor:${connection.platformId}`,
    platformLabel: connection.platformLabel,
    connected,
    syncMode: 'browser',
    actionReason: reason || (connected ? 'none' : 'reauth_required'),
    lastObservedAt: observedAt,
  };
  if (connection.schoolLabel) status.schoolLabel = connection.schoolLabel;
  if (connected) status.lastSuccessAt = observedAt;
  writePrivate(files.status, status);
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
  const context = await openProfile(folder, headless, runStartLimitMs);
  const deadline = Date.now() + runLimitMs;
  let closed = false;
  context.on('close', () => { closed = true; });
  let found = null;
  try {
    const page = context.pages()[0] || await context.newPage();
    try {
      await open(page, url, runLimitMs);
    } catch (error) {
      if (error instanceof RunError) throw error;
      // The window is the student's: from the browser's own error page, or from a page they went
      // to instead, they can still sign in.
      if (!closed) log(`the first page did not open (${error.message}); waiting for the student`);
    }
    found = await pollWithin(async () => (closed ? closedByStudent : seen(context)),
      Math.max(0, deadline - Date.now()));
    if (!found) throw new RunError('run_limit', `no signed-in portal was seen within ${runLimitMs} ms`);
    if (found !== closedByStudent) {
      // Kept as soon as seen, whatever ends the browser from here on; then again once the portal's
      // pages can no longer change them (a page renewing the sign-in meanwhile).
      await keepSignIn(context, () => closed);
      await quieten(context, quietLimitMs);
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
  fs.rmSync(path.join(plainFolder(profilesFolder), discoveryProfile), { recursive: true, force: true });
  const found = await signIn(profileFolder(discoveryProfile), headless, startUrl,
    (context) => signedInPortal(context, list));
  if (found === closedByStudent) throw new RunError('not_signed_in', 'no signed-in school portal was seen');
  // The signed-in profile becomes the platform's own, in place of any earlier one; the folder
  // moved from is never the one removed. Every process of its browser has ended by now.
  const target = signInProfileFolder(checkedKey(found.platform.id));
  const moved = profileFolder(discoveryProfile);
  if (target === moved) throw new RunError('invalid_platform', `the platform id names the sign-in's own folder`);
  fs.rmSync(target, { recursive: true, force: true });
  fs.renameSync(moved, target);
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
  const profile = signInProfileFolder(options['profile-key']);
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
      const context = await openProfile(profileFolder(checkedKey(connection.profileKey)), true, checkStartLimitMs);
      try {
        connected = await signedInWithin(context, connection.origin, platform);
        // A portal may renew its sign-in at each visit, or from the page's own requests after it:
        // the next check needs the cookie as the portal last set it.
        await quieten(context, quietLimitMs);
        await keepCookies(context, checkCloseLimitMs).catch((error) => log(`the portal's cookies were not kept: ${error.message}`));
      } finally {
        await endBrowser(context, checkCloseLimitMs);
      }
    }
  } catch (error) {
    // A check that could not look never leaves the last one's answer standing. A profile that
    // cannot be used is mended by connecting the school again; anything else, by a new start.
    reason = error instanceof RunError && error.code === 'unsafe_folder' ? 'reauth_required' : 'connector_stale';
    log(`the check could not run (${error.message}); the school counts as not connected (${reason})`);
  }
  try {
    writeStatus(connection, connected, new Date().toISOString(), reason);
  } catch (error) {
    log(`the status could not be written: ${error.message}`);
  }
  await report(base, token, connected, connection.platformId);
}

// Whether the portal shows its signed-in element within the check's limits; past them the
// portal counts as signed out, as when the element never shows.
async function signedInWithin(context, origin, platform) {
  const page = context.pages()[0] || await context.newPage();
  try {
    await open(page, origin, checkPageLimitMs);
  } catch (error) {
    if (!(error instanceof RunError)) throw error;
    log(`the portal page sent no answer within ${checkPageLimitMs} ms; the check is abandoned`);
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

// `work`'s value, or `onLimit()`'s once `limitMs` has passed without one; the work is then left
// to settle unheeded.
function within(work, limitMs, onLimit) {
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(() => resolve(onLimit()), limitMs); });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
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

// Ends the process on SIGTERM (the app's stop), SIGINT or SIGHUP, keeping first what the open
// browsers hold: their pages are kept from changing the cookies, the cookies are taken from every
// browser, and only then are the browsers killed. Playwright's own handlers are off (see
// openProfile): they would close the browsers meanwhile.
let ending = false;
function endOnSignal(signal) {
  if (ending) return;
  ending = true;
  const end = Date.now() + cookiesOnSignalLimitMs;
  const keeping = [...openBrowsers.keys()].map(async (context) => {
    try {
      await quieten(context, quietOnSignalLimitMs, { blank: false });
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
      log('the heartbeat could not be written:', error.message);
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
