// A STUN server of the smallest kind for the page test: answers each Binding request on
// loopback with the sender's address (XOR-MAPPED-ADDRESS) and a FINGERPRINT, and counts them.
// Anything that is not a well-formed Binding request is dropped.
import dgram from 'node:dgram';
import zlib from 'node:zlib';

const MAGIC = 0x2112a442;
const BINDING_REQUEST = 0x0001;
const BINDING_SUCCESS = 0x0101;
const XOR_MAPPED_ADDRESS = 0x0020;
const FINGERPRINT = 0x8028;
const FINGERPRINT_XOR = 0x5354554e;

function answer(request, from) {
  const mapped = Buffer.alloc(12);
  mapped.writeUInt16BE(XOR_MAPPED_ADDRESS, 0);
  mapped.writeUInt16BE(8, 2);
  mapped.writeUInt8(0x01, 5);  // IPv4
  mapped.writeUInt16BE(from.port ^ (MAGIC >>> 16), 6);
  const ip = from.address.split('.').reduce((n, part) => n * 256 + Number(part), 0);
  mapped.writeUInt32BE((ip ^ MAGIC) >>> 0, 8);
  const header = Buffer.alloc(20);
  header.writeUInt16BE(BINDING_SUCCESS, 0);
  header.writeUInt16BE(mapped.length + 8, 2);
  header.writeUInt32BE(MAGIC, 4);
  request.copy(header, 8, 8, 20);  // the transaction id
  const body = Buffer.concat([header, mapped]);
  const fingerprint = Buffer.alloc(8);
  fingerprint.writeUInt16BE(FINGERPRINT, 0);
  fingerprint.writeUInt16BE(4, 2);
  fingerprint.writeUInt32BE((zlib.crc32(body) ^ FINGERPRINT_XOR) >>> 0, 4);
  return Buffer.concat([body, fingerprint]);
}

// Resolves to { port, answered(), close() } once listening on 127.0.0.1.
export function startStunResponder() {
  const socket = dgram.createSocket('udp4');
  let answered = 0;
  socket.on('message', (message, from) => {
    if (message.length < 20 || message.readUInt16BE(0) !== BINDING_REQUEST || message.readUInt32BE(4) !== MAGIC
      || message.readUInt16BE(2) + 20 !== message.length || from.family !== 'IPv4') return;
    answered += 1;
    socket.send(answer(message, from), from.port, from.address);
  });
  return new Promise((resolve) => socket.bind(0, '127.0.0.1', () => resolve({
    port: socket.address().port, answered: () => answered, close: () => socket.close(),
  })));
}
