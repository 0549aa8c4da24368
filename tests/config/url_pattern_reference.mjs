// Runs the URL pattern table through an independent implementation of the URL Pattern standard,
// so that the C++ matcher and the standard are held to the same expectations.
import { readFileSync } from 'node:fs';
import 'urlpattern-polyfill';

const table = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const parts = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];
let passed = 0;
let failed = 0;
const check = (ok, what) => {
  if (ok) passed++;
  else { failed++; console.log(`FAIL ${what}`); }
};

const patterns = {};
for (const [name, p] of Object.entries(table.patterns)) {
  patterns[name] = new URLPattern(p.text);
  for (const part of parts)
    check(patterns[name][part] === p.parts[part],
      `${p.text} ${part}: reference ${JSON.stringify(patterns[name][part])}, table ${JSON.stringify(p.parts[part])}`);
}
for (const c of table.cases) {
  for (const [name, pattern] of Object.entries(patterns)) {
    let got;
    try { got = pattern.test(c.url); } catch { got = false; }
    const want = c.match.includes(name);
    check(got === want, `${JSON.stringify(c.url)} against ${name} (${c.why}): reference ${got}, table ${want}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
