// Splits a grid of awkward addresses with node's URL parser (the one the URL Pattern reference
// uses) and with ours, and compares every part. usage: node address_reference.mjs SPLIT_TOOL
import { execFileSync } from 'node:child_process';

const schemes = ['https://', 'http://', 'HTTPS://', 'https:', 'https:///', 'wss://', 'foo://', 'foo:'];
const hosts = ['www.varni.io', 'WWW.VARNI.IO', 'a.b.varni.io', 'varni.io', 'www%2Evarni.io', '1.2.3.4',
  '0x7f.1', '127.0.0.1.', '[::1]', 'evil.example\\@www.varni.io', 'u:p@www.varni.io', 'a@b@www.varni.io',
  'x y', '.varni.io', 'www.varni.io.', '%41bc.io', 'www.varni.io\t', '1.2.3.256', '09.1'];
const ports = ['', ':443', ':0443', ':8443', ':', ':99999', ':80'];
const paths = ['', '/', '/a/../b', '/a/./b/', '/%2e%2E/', '/x y', '\\a\\b', '/\u00fc', '/a?b#c', '?q=1 2',
  '#f g', "/p?'x'", '/a`b{c}'];

const urls = [];
for (const s of schemes) for (const h of hosts) for (const p of ports) for (const q of paths) urls.push(s + h + p + q);
const reference = urls.map((u) => {
  let x;
  try { x = new URL(u); } catch { return null; }
  return [x.protocol.slice(0, -1), x.username, x.password, x.hostname, x.port, x.pathname,
    x.search.slice(1), x.hash.slice(1)];
});
const ours = execFileSync(process.argv[2], { input: urls.map((u) => JSON.stringify(u)).join('\n') + '\n',
  maxBuffer: 64 << 20, timeout: 30000 }).toString().trimEnd().split('\n').map((l) => JSON.parse(l));

let passed = 0;
let failed = 0;
urls.forEach((u, i) => {
  const want = JSON.stringify(reference[i]);
  const got = JSON.stringify(ours[i]);
  if (want === got) passed++;
  else if (failed++ < 20) console.log(`FAIL ${JSON.stringify(u)}\n  reference ${want}\n  ours      ${got}`);
});
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && ours.length === urls.length ? 0 : 1);
