// Certificates made at test time for local TLS servers: a CA with a leaf it signed, a
// self-signed leaf, and a leaf of the same CA that expired long ago. All name 127.0.0.1.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

function openssl(dir, ...args) {
  execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
}

// Writes the files into `dir`; answers their paths.
export function makeTestPki(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const subject = '/CN=127.0.0.1/O=Korvo Page Tests';
  fs.writeFileSync(path.join(dir, 'leaf.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
  fs.writeFileSync(path.join(dir, 'ca.cnf'), [
    '[ca]', 'default_ca = test_ca', '[test_ca]', 'dir = .', 'database = index.txt', 'new_certs_dir = .',
    'certificate = ca.pem', 'private_key = ca.key', 'serial = serial', 'default_md = sha256',
    'policy = any', 'copy_extensions = copy', 'unique_subject = no', '[any]', 'commonName = supplied', '',
  ].join('\n'));
  fs.writeFileSync(path.join(dir, 'index.txt'), '');
  fs.writeFileSync(path.join(dir, 'serial'), '1000\n');
  openssl(dir, 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '30',
    '-subj', '/CN=Korvo Page Test CA/O=Korvo Page Tests');
  openssl(dir, 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', subject,
    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost');
  openssl(dir, 'x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'leaf.pem',
    '-days', '30', '-extfile', 'leaf.ext');
  openssl(dir, 'ca', '-batch', '-config', 'ca.cnf', '-startdate', '20200101000000Z', '-enddate', '20200201000000Z',
    '-in', 'leaf.csr', '-out', 'expired.pem', '-notext');
  openssl(dir, 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'self.key', '-out', 'self.pem', '-days', '30',
    '-subj', '/CN=127.0.0.1/O=Self Signed Tests', '-addext', 'subjectAltName=IP:127.0.0.1');
  const file = (name) => path.join(dir, name);
  return {
    caFile: file('ca.pem'),
    trusted: { key: file('leaf.key'), cert: file('leaf.pem') },
    expired: { key: file('leaf.key'), cert: file('expired.pem') },
    selfSigned: { key: file('self.key'), cert: file('self.pem') },
  };
}
