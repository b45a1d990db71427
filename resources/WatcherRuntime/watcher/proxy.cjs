'use strict';
// The browser's way out: every browser of the watcher reaches the network only through a SOCKS5
// proxy of its own on loopback, which sees every connection any part of it opens (its pages, their
// unload handlers, dedicated, shared and service workers, popups, requests the browser finishes
// after a page has gone), can refuse new ones and hold back what the browser sends on those open,
// while their answers still come in. The page events of the browser's driver miss some of these.
// Where the environment names a proxy (a school network's), connections go on through it, as the
// browser itself would go.

const net = require('net');
const { log } = require('./basics.cjs');

// How long a connection to the next hop may take to open.
const connectLimitMs = 30000;
// The most a client may send before its request is whole: a greeting and a request are short.
const handshakeLimit = 600;

// The proxy the environment names for connections to `port` of `host`, as the browser reads the
// environment: "all_proxy" for all, else "https_proxy" or, for port 80, "http_proxy"; none for a
// loopback address or one "no_proxy" names. Upper-case names count where the lower-case one is unset.
function environmentProxy(host, port, environment = process.env) {
  const get = (name) => environment[name] || environment[name.toUpperCase()] || '';
  if (isLoopback(host) || bypassed(host, port, get('no_proxy'))) return null;
  const text = get('all_proxy') || get(port === 80 ? 'http_proxy' : 'https_proxy');
  if (!text) return null;
  let url;
  try {
    url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `http://${text}`);
  } catch {
    return { unusable: `the proxy the environment names (${redacted(text)}) is no address` };
  }
  const scheme = url.protocol.slice(0, -1).toLowerCase();
  if (!['http', 'socks5', 'socks5h', 'socks'].includes(scheme)) {
    return { unusable: `the environment's proxy speaks ${scheme}, which the watcher does not` };
  }
  const defaultPort = scheme === 'http' ? 80 : 1080;
  return {
    scheme: scheme === 'http' ? 'http' : 'socks5',
    host: url.hostname.replace(/^\[|\]$/g, ''),
    port: Number(url.port) || defaultPort,
    username: decodeURIComponent(url.username),
    password: decodeURIComponent(url.password),
  };
}

// A proxy's address without the password it may carry, for the log.
function redacted(text) {
  return String(text).replace(/\/\/[^@/]*@/, '//…@').slice(0, 200);
}

function isLoopback(host) {
  const name = host.toLowerCase().replace(/\.$/, '');
  return name === 'localhost' || name.endsWith('.localhost') || /^127\./.test(name) || name === '::1' ||
    name === '[::1]';
}

// Whether "no_proxy" names `host` (a name, a domain with or without its leading dot or "*.", an
// address, "*" for all; each optionally with a port).
function bypassed(host, port, noProxy) {
  const name = host.toLowerCase().replace(/\.$/, '');
  for (const raw of noProxy.split(/[,\s]+/)) {
    let entry = raw.trim().toLowerCase();
    if (!entry) continue;
    if (entry === '*') return true;
    const withPort = /^(.*[^\]:]|\[.*\]):(\d+)$/.exec(entry);
    if (withPort) {
      if (Number(withPort[2]) !== port) continue;
      entry = withPort[1];
    }
    entry = entry.replace(/^\*\./, '.').replace(/^\[|\]$/g, '');
    if (entry.startsWith('.') ? name.endsWith(entry) || name === entry.slice(1) : name === entry || name.endsWith(`.${entry}`)) {
      return true;
    }
  }
  return false;
}

// A socket to `port` of `host`, through the environment's proxy where it names one; `done(error,
// socket)` once the connection can carry the client's bytes.
function connectOnward(host, port, done) {
  const via = environmentProxy(host, port);
  if (via && via.unusable) {
    done(new Error(via.unusable), null, via);
    return null;
  }
  const socket = net.connect({ host: via ? via.host : host, port: via ? via.port : port });
  let finished = false;
  const finish = (error) => {
    if (finished) return;
    finished = true;
    clearTimeout(timer);
    socket.removeListener('error', finish);
    if (error) socket.destroy();
    done(error, socket, via);
  };
  const timer = setTimeout(() => finish(new Error(`no connection within ${connectLimitMs} ms`)), connectLimitMs);
  socket.once('error', finish);
  socket.once('connect', () => {
    if (!via) return finish();
    if (via.scheme === 'http') return askHttpProxy(socket, host, port, via, finish);
    return askSocksProxy(socket, host, port, via, finish);
  });
  return socket;
}

// The bytes `socket` sends until `complete(bytes)` says how many of them make the answer (or -1:
// not yet); `done(error, answer)`. What follows the answer is put back for the tunnel.
function readAnswer(socket, complete, limit, done) {
  let bytes = Buffer.alloc(0);
  const onData = (chunk) => {
    bytes = Buffer.concat([bytes, chunk]);
    const length = complete(bytes);
    if (length < 0 && bytes.length < limit) return;
    socket.removeListener('data', onData);
    socket.pause();
    if (length < 0) return done(new Error('the proxy\'s answer is too long'));
    if (length < bytes.length) socket.unshift(bytes.subarray(length));
    return done(null, bytes.subarray(0, length));
  };
  socket.on('data', onData);
}

// An HTTP proxy's tunnel to `port` of `host`.
function askHttpProxy(socket, host, port, via, finish) {
  const target = net.isIPv6(host) ? `[${host}]:${port}` : `${host}:${port}`;
  let request = `CONNECT ${target} HTTP/1.1\r\nHost: ${target}\r\n`;
  if (via.username || via.password) {
    request += `Proxy-Authorization: Basic ${Buffer.from(`${via.username}:${via.password}`).toString('base64')}\r\n`;
  }
  socket.write(`${request}\r\n`);
  readAnswer(socket, (bytes) => {
    const end = bytes.indexOf('\r\n\r\n');
    return end < 0 ? -1 : end + 4;
  }, 16384, (error, answer) => {
    if (error) return finish(error);
    const status = /^HTTP\/1\.[01] (\d{3})/.exec(answer.toString('latin1'));
    if (!status || status[1] !== '200') {
      return finish(new Error(`the network's proxy refused the connection (${status ? status[1] : 'no HTTP answer'})`));
    }
    return finish();
  });
}

// A SOCKS5 proxy's connection to `port` of `host` (by name: the proxy resolves it).
function askSocksProxy(socket, host, port, via, finish) {
  const withPassword = Boolean(via.username || via.password);
  socket.write(Buffer.from(withPassword ? [5, 2, 0, 2] : [5, 1, 0]));
  readAnswer(socket, (bytes) => (bytes.length >= 2 ? 2 : -1), 2, (error, choice) => {
    if (error) return finish(error);
    const request = () => {
      socket.write(Buffer.concat([Buffer.from([5, 1, 0]), socksAddress(host), portBytes(port)]));
      readAnswer(socket, socksReplyLength, 300, (failure, reply) => {
        if (failure) return finish(failure);
        if (reply[1] !== 0) return finish(new Error(`the network's proxy refused the connection (SOCKS ${reply[1]})`));
        return finish();
      });
    };
    if (choice[0] !== 5 || (choice[1] !== 0 && !(choice[1] === 2 && withPassword))) {
      return finish(new Error('the network\'s proxy accepts none of the ways to sign in that the watcher has'));
    }
    if (choice[1] === 0) return request();
    const user = Buffer.from(via.username);
    const password = Buffer.from(via.password);
    socket.write(Buffer.concat([Buffer.from([1, user.length]), user, Buffer.from([password.length]), password]));
    return readAnswer(socket, (bytes) => (bytes.length >= 2 ? 2 : -1), 2, (failure, status) => {
      if (failure) return finish(failure);
      if (status[1] !== 0) return finish(new Error('the network\'s proxy refused the watcher\'s sign-in'));
      return request();
    });
  });
}

function socksAddress(host) {
  if (net.isIPv4(host)) return Buffer.from([1, ...host.split('.').map(Number)]);
  const name = Buffer.from(host);
  return Buffer.concat([Buffer.from([3, name.length]), name]);
}

function portBytes(port) {
  return Buffer.from([port >> 8, port & 0xff]);
}

// The length of a SOCKS5 request or reply at the start of `bytes`, or -1 while it is not whole.
function socksReplyLength(bytes) {
  if (bytes.length < 5) return -1;
  const type = bytes[3];
  const address = type === 1 ? 4 : type === 4 ? 16 : type === 3 ? 1 + bytes[4] : null;
  if (address === null) return 0;
  const length = 4 + address + 2;
  return bytes.length >= length ? length : -1;
}

// The destination a client's SOCKS5 request names, or null for one the proxy does not serve.
function requestedDestination(request) {
  if (request[0] !== 5 || request[1] !== 1) return null;
  const type = request[3];
  let host;
  if (type === 1) host = [...request.subarray(4, 8)].join('.');
  else if (type === 3) host = request.subarray(5, 5 + request[4]).toString('latin1');
  else if (type === 4) host = ipv6Text(request.subarray(4, 20));
  else return null;
  if (!host) return null;
  const port = request.readUInt16BE(request.length - 2);
  return { host, port };
}

function ipv6Text(bytes) {
  const groups = [];
  for (let i = 0; i < 16; i += 2) groups.push(bytes.readUInt16BE(i).toString(16));
  return groups.join(':');
}

// Each failure is logged once while the script runs, not at every check.
const loggedFailures = new Set();
function logOnce(message) {
  if (loggedFailures.has(message)) return;
  loggedFailures.add(message);
  log(`a connection of the browser could not be made ${message}`);
}

const reply = (code) => Buffer.from([5, code, 0, 1, 0, 0, 0, 0, 0, 0]);
const refusedByRule = 2;
const hostUnreachable = 4;
const commandNotSupported = 7;

// One browser's proxy. `owing()` counts the connections on which the browser has sent bytes that
// went on to the far end since the far end last answered; `lastTraffic` is when anything last went
// through either way.
class BrowserProxy {
  constructor() {
    this.tunnels = new Set();
    this.held = false;
    this.lastTraffic = Date.now();
    this.server = net.createServer((client) => this.serve(client));
    this.server.on('error', (error) => log(`the browser's proxy failed: ${error.message}`));
  }

  // The address to give the browser, once the proxy listens.
  async listen() {
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', () => {
        this.server.removeListener('error', reject);
        resolve();
      });
    });
    return `socks5://127.0.0.1:${this.server.address().port}`;
  }

  serve(client) {
    client.on('error', () => client.destroy());
    let bytes = Buffer.alloc(0);
    let greeted = false;
    const onData = (chunk) => {
      bytes = Buffer.concat([bytes, chunk]);
      if (bytes.length > handshakeLimit) return client.destroy();
      if (!greeted) {
        if (bytes.length < 2 || bytes.length < 2 + bytes[1]) return undefined;
        if (bytes[0] !== 5 || !bytes.subarray(2, 2 + bytes[1]).includes(0)) return client.destroy();
        bytes = bytes.subarray(2 + bytes[1]);
        greeted = true;
        client.write(Buffer.from([5, 0]));
      }
      const length = socksReplyLength(bytes);
      if (length < 0) return undefined;
      client.removeListener('data', onData);
      client.pause();
      const request = bytes.subarray(0, length);
      if (length < bytes.length) client.unshift(bytes.subarray(length));
      return this.open(client, length === 0 ? null : requestedDestination(request));
    };
    client.on('data', onData);
  }

  open(client, destination) {
    if (!destination) return client.end(reply(commandNotSupported));
    // Held back: nothing new reaches the far end.
    if (this.held) return client.end(reply(refusedByRule));
    const tunnel = { client, far: null, sentAt: 0, answeredAt: 0, open: true };
    this.tunnels.add(tunnel);
    const close = () => {
      if (!tunnel.open) return;
      tunnel.open = false;
      this.tunnels.delete(tunnel);
      client.destroy();
      if (tunnel.far) tunnel.far.destroy();
    };
    client.on('close', close);
    tunnel.far = connectOnward(destination.host, destination.port, (error, far, via) => {
      if (!tunnel.open) return;
      if (error) {
        // The browser's own failures say what they need to (a portal that cannot be reached is
        // a page without an answer); those of the network's proxy are the watcher's to tell.
        if (via) logOnce(`through the network's proxy: ${error.message}`);
        client.end(reply(hostUnreachable));
        close();
        return;
      }
      far.on('error', close);
      far.on('close', close);
      // A connection held back while it opened carries nothing.
      if (this.held) {
        client.end(reply(refusedByRule));
        close();
        return;
      }
      client.write(reply(0));
      this.lastTraffic = Date.now();
      client.on('data', (chunk) => {
        // Held back: what the browser sends now never reaches the far end.
        if (this.held) return;
        tunnel.sentAt = Date.now();
        this.lastTraffic = tunnel.sentAt;
        if (!far.write(chunk)) {
          client.pause();
          far.once('drain', () => { if (!this.held) client.resume(); });
        }
      });
      far.on('data', (chunk) => {
        tunnel.answeredAt = Date.now();
        this.lastTraffic = tunnel.answeredAt;
        if (!client.write(chunk)) {
          far.pause();
          client.once('drain', () => far.resume());
        }
      });
      // A browser that ends its side has sent all it will: the far end may still answer.
      client.on('end', () => { if (!this.held) far.end(); });
      far.on('end', () => client.end());
      // Both were paused while the connection was being made.
      far.resume();
      client.resume();
    });
    return undefined;
  }

  // From now on nothing the browser sends reaches the far end: new connections are refused, and
  // what the browser sends on those open is read and dropped (so a connection the browser closes is
  // seen to close). Answers still come through.
  hold() {
    this.held = true;
  }

  // The connections that owe the browser an answer: it sent bytes on them, which went on, after
  // the far end last sent anything.
  owing() {
    let count = 0;
    for (const tunnel of this.tunnels) if (tunnel.open && tunnel.sentAt > tunnel.answeredAt) count += 1;
    return count;
  }

  close() {
    this.held = true;
    this.server.close();
    for (const tunnel of [...this.tunnels]) {
      tunnel.client.destroy();
      if (tunnel.far) tunnel.far.destroy();
    }
    this.tunnels.clear();
  }
}

module.exports = { BrowserProxy, environmentProxy };
