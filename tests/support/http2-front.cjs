'use strict';
// A front before the fake service as a modern web host is one: TLS with the service's own
// certificate, HTTP/2 offered first and HTTP/1.1 beside it, every request passed on.
//
//   node http2-front.cjs KEY.pem CERT.pem SERVICE_PORT
//
// Prints "port N" once it listens, then "request VERSION METHOD PATH" for each request it
// answers. A line "goaway" on standard input makes it end the connection of each answer that
// follows: a graceful GOAWAY over HTTP/2, "Connection: close" over HTTP/1.1.
const fs = require('node:fs');
const http2 = require('node:http2');
const https = require('node:https');
const readline = require('node:readline');

const [keyFile, certFile, servicePort] = process.argv.slice(2);
const key = fs.readFileSync(keyFile);
const cert = fs.readFileSync(certFile);
let endConnections = false;

const hopByHop = new Set(['connection', 'keep-alive', 'transfer-encoding', 'upgrade', 'proxy-connection', 'host']);

function passedOn(headers) {
    const result = {};
    for (const [name, value] of Object.entries(headers)) {
        if (!name.startsWith(':') && !hopByHop.has(name)) result[name] = value;
    }
    return result;
}

function answer(req, res) {
    const upstream = https.request({
        host: '127.0.0.1', port: Number(servicePort), method: req.method, path: req.url,
        headers: passedOn(req.headers), ca: cert, agent: false,
    }, (reply) => {
        const headers = passedOn(reply.headers);
        if (endConnections && req.httpVersion !== '2.0') headers.connection = 'close';
        res.writeHead(reply.statusCode, headers);
        // The GOAWAY goes out with the answer, before its last byte, as a server that retires a
        // connection sends it: the answer's stream is the last one it takes.
        if (endConnections && req.httpVersion === '2.0') {
            req.stream.session.goaway(http2.constants.NGHTTP2_NO_ERROR, req.stream.id);
        }
        reply.pipe(res);
        reply.on('end', () => process.stdout.write(`request ${req.httpVersion} ${req.method} ${req.url}\n`));
    });
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
}

const server = http2.createSecureServer({ key, cert, allowHTTP1: true }, answer);
server.listen(0, '127.0.0.1', () => process.stdout.write(`port ${server.address().port}\n`));

readline.createInterface({ input: process.stdin }).on('line', (line) => {
    if (line.trim() === 'goaway') endConnections = true;
}).on('close', () => process.exit(0));
