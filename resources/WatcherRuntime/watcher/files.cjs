'use strict';
// Safe files and folders: every file and folder the watcher keeps under ~/.orvanta (folders
// 0700, files 0600). Nothing is removed, renamed or written through a link: ~/.orvanta itself and
// each folder inside it that a run uses must be plain folders (code unsafe_folder otherwise). A
// profile folder this account may not open (left by a run under another account), or a folder a
// browser cannot make its files in (read-only, full), is no profile either (code unusable_folder).
// A browser lock that no browser of this watcher holds is set aside before a browser starts (see
// readyForBrowser). A file is written as a whole new file renamed into place. Every platform id
// and profile key becomes a folder name, so each must match /^[a-z0-9_-]{1,80}$/.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { RunError, log } = require('./basics.cjs');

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

function notOpenable(folder, why) {
  return `${folder} cannot be opened (${why}): connect your school again`;
}

// Why a browser could not use the folder (read it, write in it and enter it), or null when it
// can. One made under another account (mode 000, say) or on a read-only file system cannot be,
// and Chromium says only that another instance holds it.
function unusableBecause(folder) {
  try {
    fs.accessSync(folder, fs.constants.R_OK | fs.constants.W_OK | fs.constants.X_OK);
    return null;
  } catch (error) {
    if (error.code === 'EACCES' || error.code === 'EPERM') return 'this account has no permission to use it';
    if (error.code === 'EROFS') return 'it is on a read-only file system';
    throw error;
  }
}

// What a write in a folder fails with when the folder, not the file, is at fault.
const unwritableCodes = new Set(['EROFS', 'EACCES', 'EPERM', 'ENOSPC', 'EDQUOT']);

// Whether the browser can make files in `folder` (a folder checked plain): an empty file is made
// and removed again. What access() allows may still fail there (a full disk, a file system
// mounted read-only), and a browser that cannot lock its profile ends before it opens a window.
function checkWritable(folder) {
  const probe = path.join(folder, `.write-probe-${process.pid}`);
  try {
    // Made anew ("wx"): never opened through a link left at its name.
    fs.rmSync(probe, { force: true });
    fs.closeSync(fs.openSync(probe, 'wx', 0o600));
    fs.rmSync(probe, { force: true });
  } catch (error) {
    if (!unwritableCodes.has(error.code)) throw error;
    throw new RunError('unusable_folder',
      `${folder} cannot be written (${error.code}): make it writable for this account or make room on its disk, then connect your school again`);
  }
}

function filePath([folder, name]) {
  return path.join(home, ...folder, name);
}

function writePrivate(file, value) {
  replacePrivate(path.join(plainFolder(file[0]), file[1]), value);
  loggedOnce.delete(`write\t${filePath(file)}`);
}

// Why one of our files that a run goes on without (the status, the heartbeat) could not be
// written, logged once per file and reason: the next check would fail the same way.
function notWritten(file, error) {
  const target = filePath(file);
  logOnce(`write\t${target}`, error.code || error.message, `${target} could not be written: ${error.message}`);
}

// `target` (in a folder checked plain) replaced whole by `value`, owner-only. The rename puts a
// file in the place of whatever was there, a link included, and never writes through it. A write
// that fails (a full disk) leaves no temporary file behind.
function replacePrivate(target, value) {
  const temporary = `${target}.${process.pid}.tmp`;
  fs.rmSync(temporary, { force: true });
  try {
    // Made anew ("wx"): a link left at the temporary name is never written through.
    fs.writeFileSync(temporary, JSON.stringify(value), { mode: 0o600, flag: 'wx' });
    fs.renameSync(temporary, target);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw error;
  }
}

// What each file of ours could sanely be: a few labels, dates and names.
const stateFileLimit = 1024 * 1024;

// Files refused (to be read or written), each with the reason last logged: a file refused again
// for the same reason at every check is logged once, until it has been read or written, or was
// gone, in between.
const loggedOnce = new Map();

function logOnce(key, reason, line) {
  if (loggedOnce.get(key) !== reason) log(line);
  loggedOnce.set(key, reason);
}

function refused(target, reason) {
  logOnce(`read\t${target}`, reason, `${target} was not read: ${reason}`);
  return null;
}

// The one way the watcher reads a file of its own: `{ text, modifiedAt }`, or null when it is
// missing or cannot be used. Only a plain file is read: a FIFO, socket or device (directly or,
// with `followLinks`, through a link) is refused without being opened for reading, the open never
// blocks, and a file over `limit` bytes is refused without being read whole, so no file put in our
// folders can hold a run or take its memory. Without `followLinks` a link is refused too.
function readSmallFile(target, limit = stateFileLimit, { followLinks = true } = {}) {
  let descriptor;
  try {
    const info = followLinks ? fs.statSync(target) : fs.lstatSync(target);
    if (info.isSymbolicLink()) return refused(target, 'it is a link');
    if (!info.isFile()) return refused(target, 'it is not a plain file');
    if (info.size > limit) return refused(target, `it is larger than ${limit} bytes`);
    const { O_RDONLY, O_NONBLOCK, O_NOCTTY, O_NOFOLLOW } = fs.constants;
    descriptor = fs.openSync(target, O_RDONLY | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    // What was looked at may have been replaced before the open.
    const opened = fs.fstatSync(descriptor);
    if (!opened.isFile()) return refused(target, 'it is not a plain file');
    const chunks = [];
    let size = 0;
    for (;;) {
      const chunk = Buffer.alloc(Math.min(64 * 1024, limit + 1 - size));
      const read = fs.readSync(descriptor, chunk, 0, chunk.length, null);
      if (read === 0) break;
      chunks.push(chunk.subarray(0, read));
      size += read;
      if (size > limit) return refused(target, `it is larger than ${limit} bytes`);
    }
    loggedOnce.delete(`read\t${target}`);
    return { text: Buffer.concat(chunks).toString('utf8'), modifiedAt: opened.mtimeMs };
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') {
      loggedOnce.delete(`read\t${target}`);
      return null;
    }
    // O_NOFOLLOW meets a link put there after the look.
    return refused(target, error.code === 'ELOOP' ? 'it is a link' : error.message);
  } finally {
    if (descriptor !== undefined) fs.closeSync(descriptor);
  }
}

// A JSON object of ours (connection, status, learning request), or null when it is missing,
// refused or no JSON object.
function readJson(file) {
  const read = readSmallFile(filePath(file));
  if (!read) return null;
  try {
    const value = JSON.parse(read.text);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

function checkedKey(key) {
  if (typeof key !== 'string' || !profileKeyPattern.test(key)) {
    throw new RunError('invalid_platform', `refusing the platform id or profile key ${JSON.stringify(key)}`);
  }
  return key;
}

// What stands at `folder`, not followed, or null.
function lookAt(folder) {
  try {
    return fs.lstatSync(folder);
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
    return null;
  }
}

// The folder of a profile directly inside the profiles folder; one that exists must be a plain
// folder, never a link that a removal or a browser would follow, and one this account can use.
function profileFolder(name) {
  const folder = path.join(plainFolder(profilesFolder), name);
  const info = lookAt(folder);
  if (info && !info.isDirectory()) throw new RunError('unsafe_folder', notPlain(folder));
  const unusable = info && unusableBecause(folder);
  if (unusable) throw new RunError('unusable_folder', notOpenable(folder, unusable));
  return folder;
}

// The folder of a profile that a run signing in uses: anything else at its name (a link, a file,
// a folder this account cannot open) is set aside, never followed or read, and a plain folder
// made in its place, so the sign-in can go on.
function signInProfileFolder(name) {
  const profiles = plainFolder(profilesFolder);
  const info = lookAt(path.join(profiles, name));
  const unusable = info && info.isDirectory() && unusableBecause(path.join(profiles, name));
  if (info && !info.isDirectory()) {
    setAside(profiles, name, 'was not a plain folder');
  } else if (unusable) {
    setAside(profiles, name, `could not be opened (${unusable})`);
  }
  return profileFolder(name);
}

// Chromium's lock on a profile: SingletonLock, a link whose target names the computer and the
// process of the browser holding the profile ("<host>-<pid>"), and beside it the links
// SingletonSocket and SingletonCookie, which lead the next browser to it.
const browserLock = 'SingletonLock';
const browserLockParts = [browserLock, 'SingletonSocket', 'SingletonCookie'];

// The profile in `folder` (as profileFolder or signInProfileFolder gave it) made ready for this
// watcher's browser, which is the only one ever to use it: it must be writable, and a lock in it
// that no browser of this watcher holds is removed (a home copied from or shared with another
// computer, a browser that was killed). Chromium would refuse the profile for good over a lock
// naming another computer (headless; with a window it asks the student), or anything but a link
// there. A lock a live browser on this profile holds is left: another run is using it. The lock
// is never followed: its link is read, and removed as a link.
function readyForBrowser(folder) {
  const exists = lookAt(folder);
  checkWritable(exists ? folder : path.dirname(folder));
  if (!exists) return folder;
  const parts = browserLockParts.map((name) => ({ name, info: lookAt(path.join(folder, name)) }))
    .filter((part) => part.info);
  const lock = parts.find((part) => part.name === browserLock);
  const stale = lock ? staleLock(folder, lock.info) : null;
  // A stale lock goes whole; beside a live one, only what is no link.
  const gone = stale ? parts : parts.filter((part) => !part.info.isSymbolicLink());
  if (gone.length === 0) return folder;
  const named = stale ? browserLock : gone[0].name;
  const asides = gone.map((part) => removeLockPart(folder, part)).filter(Boolean);
  log(`the browser lock ${path.join(folder, named)} ${stale || 'is not a link'}; it was set aside before the` +
    ` browser started${asides.length ? ` (folders moved aside unread to ${asides.join(', ')})` : ''}`);
  return folder;
}

// Why the lock (`info` as lstat gave it) in the profile `folder` is no live browser's on that
// profile, or null when it is one's.
function staleLock(folder, info) {
  if (!info.isSymbolicLink()) return 'is not a link';
  const named = /^(.+)-([0-9]{1,10})$/s.exec(fs.readlinkSync(path.join(folder, browserLock)));
  if (!named) return 'names no computer and process';
  const [, host, pid] = named;
  if (host !== os.hostname()) return `names another computer (${JSON.stringify(host)})`;
  const argumentsOf = processArguments(Number(pid));
  if (!argumentsOf) return `names process ${pid} of this computer, which is not running`;
  if (!argumentsOf.includes(`--user-data-dir=${folder}`)) {
    return `names process ${pid} of this computer, which is no browser on this profile`;
  }
  return null;
}

// The command line of the process `pid` of this computer, or null when none runs (a zombie's is empty).
function processArguments(pid) {
  if (!Number.isSafeInteger(pid) || pid <= 0) return null;
  try {
    const text = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    return text ? text.split('\0') : null;
  } catch (error) {
    if (['ENOENT', 'ESRCH'].includes(error.code)) return null;
    throw error;
  }
}

// A part of a lock removed: a link, socket or file is unlinked (never followed); a folder is set
// aside unread, and its new name given.
function removeLockPart(folder, { name, info }) {
  if (!info.isDirectory()) {
    fs.rmSync(path.join(folder, name), { force: true });
    return null;
  }
  return moveAside(folder, name);
}

// Makes way at `name` in the profiles folder: what stands there is removed, or set aside unread
// where it cannot be (a folder this account may not open or empty).
function clearProfile(name) {
  const profiles = plainFolder(profilesFolder);
  try {
    fs.rmSync(path.join(profiles, name), { recursive: true, force: true });
  } catch (error) {
    if (lookAt(path.join(profiles, name))) setAside(profiles, name, `could not be removed (${error.code || error.message})`);
  }
}

// Puts the profile folder `from` in the place of the profile `name`. What stood there is first
// renamed out of the way, which needs nothing of its contents, and removed only once the new one
// is in place, as far as it can be: a sign-in just made is never lost to the folder it replaces.
function replaceProfile(from, name) {
  const profiles = plainFolder(profilesFolder);
  const target = path.join(profiles, name);
  const old = lookAt(target) ? `${name}.replaced-${Date.now()}` : null;
  if (old) fs.renameSync(target, path.join(profiles, old));
  fs.renameSync(path.join(profiles, from), target);
  if (!old) return;
  try {
    fs.rmSync(path.join(profiles, old), { recursive: true, force: true });
  } catch (error) {
    log(`the profile replaced by the new sign-in could not be removed (${error.message}); it is left at ${old}`);
  }
}

// Every folder a run writes in, checked before the browser opens.
function checkFolders() {
  checkWritable(plainFolder(profilesFolder));
  plainFolder(files.status[0]);
}

// What stands at `name` in `folder` (a folder checked plain) that cannot be used, renamed out of
// the way, never read or followed, to a name no profile key or file of ours takes; `why` ends the
// log's sentence about it.
function setAside(folder, name, why) {
  const aside = moveAside(folder, name);
  log(`${path.join(folder, name)} ${why}; it was moved aside, unread, to ${aside}`);
}

function moveAside(folder, name) {
  const aside = `${name}.set-aside-${Date.now()}`;
  fs.renameSync(path.join(folder, name), path.join(folder, aside));
  return aside;
}

module.exports = {
  home, files, profilesFolder, discoveryProfile, plainFolder, notPlain, filePath, writePrivate, notWritten,
  replacePrivate, readyForBrowser, stateFileLimit, readSmallFile, readJson, checkedKey, profileFolder, signInProfileFolder, clearProfile,
  replaceProfile, checkFolders, setAside,
};
