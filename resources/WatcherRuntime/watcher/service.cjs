'use strict';
// The exchange with the Orvanta service and the texts that come from it or from portal pages.
//   GET  /api/native/school/platforms   -> {"startUrl"?: text, "platforms": [{"id", "label",
//        "origin", "signedInSelector", "schoolLabelSelector"?}]}   the portals it can recognise
//   POST /api/native/school/watcher/report  (Authorization: Bearer token)
//        {"connected", "platformId"?, "observedAt", "learning"?}   once per check
// An answer of the service over 1 MiB is refused unread. Every label taken from a portal page or
// the service's list loses its control characters (those that break a line become spaces), the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) and U+FEFF,
// and is cut to 200 characters.

const { RunError } = require('./basics.cjs');
const { checkedKey } = require('./files.cjs');

const labelLimit = 200;
const answerLimit = 1024 * 1024;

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

module.exports = { answerLimit, readToken, service, cleaned, label, capped, oneLine, platforms, isSchoolURL };
