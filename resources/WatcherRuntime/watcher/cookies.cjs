'use strict';
// The kept cookies: a sign-in lives in the portal's cookies, which are kept in
// orvanta-cookies.json inside the profile's folder and given back to a browser opened on it.
// The cookies taken last from a browser on a folder are also held in memory, and the next browser
// on it gets them as the newest: on a full disk neither the file nor the browser's own store may
// take them (the store's time may move all the same). Those not written are written as soon as a
// write succeeds, when that next browser opens at the latest.

const fs = require('fs');
const path = require('path');
const { RunError, log, within } = require('./basics.cjs');
const { profileFolder, replacePrivate, readSmallFile, setAside } = require('./files.cjs');
const { answerLimit } = require('./service.cjs');
const { openBrowsers, openProfile } = require('./browser.cjs');

const cookieJarName = 'orvanta-cookies.json';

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

// For each profile folder, the cookies last taken from its browser once its pages could no longer
// change them, until the next browser on it has them; and the folders whose taken cookies are not
// written yet.
const heldCookies = new Map();
const unwritten = new Set();

const unexpired = (cookie) => cookie.expires < 0 || cookie.expires > Date.now() / 1000;

// The cookies kept for `folder` that have not expired, and when they were kept (the file's time);
// none when there are none, or when the file is a link, not a plain file, or unreadable. Cookies
// held in memory are newer than any the browser or the file holds.
function savedCookies(folder) {
  if (heldCookies.has(folder)) return { cookies: heldCookies.get(folder).filter(unexpired), keptAt: Infinity };
  const none = { cookies: [], keptAt: 0 };
  const read = readSmallFile(path.join(folder, cookieJarName), cookieJarLimit, { followLinks: false });
  if (!read) return none;
  const { text, modifiedAt: keptAt } = read;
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
  return { cookies: cookies.filter((cookie) => cookie && unexpired(cookie)), keptAt };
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

// Takes the cookies from the running browser and keeps them in its profile's folder: what the
// portal set is then safe whatever ends the browser.
async function keepCookies(context, limitMs) {
  const open = openBrowsers.get(context);
  if (!open) throw new Error('the browser has closed');
  const cookies = await within(context.cookies(), limitMs, () => null);
  if (!cookies) throw new Error(`the browser gave no cookies within ${limitMs} ms`);
  const taken = cookies.map(cookieOf).filter(Boolean);
  try {
    writeCookies(open.folder, taken);
    heldCookies.set(open.folder, taken);
  } catch (error) {
    // A profile that became a link or unusable is not this browser's to keep cookies for.
    if (error instanceof RunError) {
      heldCookies.delete(open.folder);
      unwritten.delete(open.folder);
      throw error;
    }
    heldCookies.set(open.folder, taken);
    unwritten.add(open.folder);
    throw new Error(`${error.message}; they are held until they can be written`);
  }
}

// `cookies` kept in the profile's `folder`.
function writeCookies(folder, cookies) {
  // Checked again as every step of it was at the start: never written through a link.
  const checked = profileFolder(path.basename(folder));
  // A rename replaces a link or a file in place, never a folder.
  let info = null;
  try { info = fs.lstatSync(path.join(checked, cookieJarName)); } catch { /* none yet */ }
  if (info && info.isDirectory()) setAside(checked, cookieJarName, 'was not a plain file');
  replacePrivate(path.join(checked, cookieJarName), { savedAt: new Date().toISOString(), cookies });
  unwritten.delete(folder);
}

// Writes the cookies held unwritten for `folder`, or for every folder, where it can now; those it
// cannot stay held.
function writeHeldCookies(folder) {
  for (const held of [...unwritten]) {
    if (folder !== undefined && held !== folder) continue;
    try {
      writeCookies(held, heldCookies.get(held));
      log(`the portal's cookies held since they could not be written are kept now`);
    } catch (error) {
      log(`the portal's cookies held since they could not be written still cannot be: ${error.message}`);
    }
  }
}

// A browser on the profile in `folder`, holding the cookies kept from its last use.
async function openWithKeptCookies(folder, headless, startLimitMs) {
  // Read before the browser opens its store, which it may write as it starts.
  const storeWrittenAt = cookieStoreWrittenAt(folder);
  writeHeldCookies(folder);
  const context = await openProfile(folder, headless, startLimitMs);
  await restoreCookies(context, folder, storeWrittenAt, startLimitMs);
  // This browser has them now, and its store may come to hold newer ones; those not yet written
  // are still the newest anyone has kept.
  if (!unwritten.has(folder)) heldCookies.delete(folder);
  return context;
}

module.exports = { openWithKeptCookies, keepCookies, writeHeldCookies };
