'use strict';
// A school network's proxy: it answers HTTP CONNECT only, reaches the name in NETWORK_PROXY_HOST at
// 127.0.0.1 (no other computer knows that name) and refuses every other destination. It prints its
// port, then a line for each tunnel it opens: "CONNECT host:port".
const http = require('http');
const net = require('net');

const known = process.env.NETWORK_PROXY_HOST;
const server = http.createServer((request, response) => {
  response.writeHead(405);
  response.end();
});
server.on('connect', (request, client, head) => {
  const [host, port] = request.url.split(':');
  if (host !== known) {
    client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    return;
  }
  process.stdout.write(`CONNECT ${request.url}\n`);
  const far = net.connect(Number(port), '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    far.write(head);
    far.pipe(client);
    client.pipe(far);
  });
  far.on('error', () => client.destroy());
  client.on('error', () => far.destroy());
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.on('SIGTERM', () => process.exit(0));
