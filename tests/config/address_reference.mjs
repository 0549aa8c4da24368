// Splits a grid of awkward addresses with node's URL parser (the one the URL Pattern reference
// uses) and with ours, and compares every part of every address that ours accepts. An address
// that ours refuses matches no pattern, so each refusal must have a reason: node refuses it too,
// GLib's RFC 3986 parser reads another host or port in it, or it falls under one of the URL
// module's rules for text before the path on which parsers can disagree. Nothing after the host
// is a reason.
// usage: node address_reference.mjs SPLIT_TOOL
import { execFileSync } from 'node:child_process';

const schemes = ['https://', 'http://', 'HTTPS://', 'https:', 'https:///', 'wss://', 'foo://', 'foo:'];
const hosts = ['www.varni.io', 'WWW.VARNI.IO', 'a.b.varni.io', 'varni.io', 'www%2Evarni.io', '1.2.3.4',
  '0x7f.1', '127.0.0.1.', '[::1]', 'evil.example\\@www.varni.io', 'u:p@www.varni.io', 'a@b@www.varni.io',
  'x y', '.varni.io', 'www.varni.io.', '%41bc.io', 'www.varni.io\t', '1.2.3.256', '09.1', 'www.varni.\u00edo',
  'WWW.VARN\u00cd.IO'];
const ports = ['', ':443', ':0443', ':8443', ':', ':99999', ':80'];
const paths = ['', '/', '/a/../b', '/a/./b/', '/%2e%2E/', '/x y', '\\a\\b', '/\u00fc', '/a?b#c', '?q=1 2',
  '#f g', "/p?'x'", '/a`b{c}', '/50%off?q=50%off#x%zz', '/a\\b?q=a\\b#a\\b', '/a\tb?\x01#\x7f '];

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

const browserSchemes = { http: '80', https: '443', ws: '80', wss: '443', ftp: '21' };

const authority = (u) => u.slice(u.indexOf('//') + 2).split(/[/?#]/)[0];

// GLib's host and port in node's notation: IPv6 in brackets, no port when it is the scheme's own.
const glibDiffers = (want, glib) => {
  if (!glib) return true;
  const host = glib[0].includes(':') ? `[${glib[0]}]` : glib[0];
  const port = glib[1] < 0 || String(glib[1]) === browserSchemes[want[0]] ? '' : String(glib[1]);
  return host.toLowerCase() !== want[3] || port !== want[4];
};

const rawHost = (u) => {
  const hostport = authority(u).slice(authority(u).lastIndexOf('@') + 1);
  return hostport.startsWith('[') ? hostport : hostport.split(':')[0];
};

const dottedQuad = (h) => /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/.test(h);
const endsInNumber = (h) => {
  const labels = h.split('.');
  if (labels.length > 1 && labels.at(-1) === '') labels.pop();
  return /^(\d+|0x[0-9a-f]*)$/i.test(labels.at(-1));
};

// The first reason that explains a refusal, or null.
const reasons = [
  ['node refuses it too', (u, want) => want === null],
  ['a scheme the URL module does not normalise', (u, want) => !(want[0] in browserSchemes)],
  ['GLib reads another host or port', (u, want, glib) => glibDiffers(want, glib)],
  ['a space, control character or backslash before the path', (u) => /^[\x00-\x20]/.test(u) || /[\x00-\x20\x7f\\]/.test(authority(u))],
  ['no "//" right after the scheme', (u) => !/^[a-z]+:\/\/[^/]/i.test(u)],
  ['more than one "@" before the host', (u) => (authority(u).match(/@/g) || []).length > 1],
  ['"%" in the host', (u) => rawHost(u).includes('%')],
  ['a host ending in a number that is not a dotted quad', (u) => endsInNumber(rawHost(u)) && !dottedQuad(rawHost(u))],
];

let passed = 0;
let failed = 0;
const refusals = new Map();
const fail = (text) => { if (failed++ < 20) console.log(text); };
urls.forEach((u, i) => {
  const want = reference[i];
  const [got, glib] = ours[i];
  if (got !== null) {
    if (JSON.stringify(want) !== JSON.stringify(got))
      fail(`FAIL ${JSON.stringify(u)}\n  reference ${JSON.stringify(want)}\n  ours      ${JSON.stringify(got)}`);
    // Keeps the GLib reason honest: on every address we accept, GLib and node agree.
    else if (glibDiffers(want, glib)) fail(`FAIL ${JSON.stringify(u)}: accepted, yet GLib reads ${JSON.stringify(glib)}`);
    else passed++;
    return;
  }
  const reason = reasons.find(([, applies]) => applies(u, want, glib));
  if (!reason) {
    fail(`FAIL ${JSON.stringify(u)} refused for no known reason\n  reference ${JSON.stringify(want)}\n  GLib      ${JSON.stringify(glib)}`);
    return;
  }
  passed++;
  refusals.set(reason[0], (refusals.get(reason[0]) || 0) + 1);
});
for (const [reason, count] of refusals) console.log(`refused, ${reason}: ${count}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && ours.length === urls.length ? 0 : 1);
