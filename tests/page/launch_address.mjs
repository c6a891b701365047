// Starting `korvo-diag serve` for a browser test, and what it prints: a per-launch name under
// .localhost, the port, the launch code.
import { spawn } from 'node:child_process';

export const LAUNCH_ADDRESS = /http:\/\/[0-9a-f]{32}\.localhost:\d+\/[0-9a-f]{64}\//;

// Starts serve on `home`; resolves { server, url } once it prints its address. A server that
// prints none within `waitMs` is killed, so it cannot outlive the test.
export function startServe(korvoDiag, home, waitMs) {
  const server = spawn(korvoDiag, ['serve', '--home', home], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(LAUNCH_ADDRESS);
      if (match) { clearTimeout(timer); resolve({ server, url: match[0] }); }
    });
    server.on('exit', (code) => reject(new Error(`korvo-diag serve exited with ${code}`)));
    const timer = setTimeout(() => {
      server.kill('SIGKILL');
      reject(new Error('korvo-diag serve printed no address'));
    }, waitMs);
  });
}
