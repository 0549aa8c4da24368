import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FakeStorage, PANEL, WEB_HOST, makePage } from './fake_page.mjs';

const HOST = `https://${WEB_HOST}`;
const KEY = 'varni.scope.bounce';
const NOW = 1_700_000_000_000;
const KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'varni_sso', 'signin', 'login', 'ticket'];

// The decision alone, as pages can call it.
function scopeTarget(start, here, ref) {
  const page = makePage();
  page.run();
  return page.window.__vnScopeTarget(start, here, ref);
}

// One page load of the launcher (or of `here`) in a window whose start address is the panel.
function load({ here = `${HOST}/`, referrer = '', storage, now = NOW, ...rest } = {}) {
  const page = makePage({ href: here, panelUrl: PANEL, referrer, storage, now, ...rest });
  page.run();
  return page;
}

test('scopeTarget sends launcher pages back to the start address and leaves the rest', () => {
  const cases = [
    ['root', `${HOST}/`, '', PANEL],
    ['root with a query', `${HOST}/?lang=fa`, '', PANEL],
    ['root on the explicit default port', `https://${WEB_HOST}:443/`, '', PANEL],
    ['a keep key only in the fragment', `${HOST}/#auth=1`, '', PANEL],
    ['/index.htm', `${HOST}/index.htm`, '', PANEL],
    ['/index.html', `${HOST}/index.html`, '', PANEL],
    ['/home', `${HOST}/home`, '', PANEL],
    ['/Home is not an entry', `${HOST}/Home`, '', ''],
    ['/index.html/ is not an entry', `${HOST}/index.html/`, '', ''],
    ['sign-in hand-off', `${HOST}/?auth=1&next=%2Fapp`, '', ''],
    ['own panel', `${HOST}/app/zozuru`, `${HOST}/`, ''],
    ['own panel with a slash', `${HOST}/app/zozuru/`, `${HOST}/`, ''],
    ['inside the own panel', `${HOST}/app/zozuru/deals/7?x=1`, `${HOST}/`, ''],
    ['another panel, no referrer', `${HOST}/app/estatex`, '', ''],
    ['another panel from the launcher', `${HOST}/app/estatex`, `${HOST}/`, PANEL],
    ['another panel from /home', `${HOST}/app/estatex`, `${HOST}/home?x=1`, PANEL],
    ['another panel, referrer cut to the origin', `${HOST}/app/estatex`, HOST, PANEL],
    ['a panel that merely starts with the own name', `${HOST}/app/zozurux`, `${HOST}/`, PANEL],
    ['another panel from the own panel', `${HOST}/app/estatex`, `${HOST}/app/zozuru`, ''],
    ['another panel from another host', `${HOST}/app/estatex`, `https://other.${WEB_HOST}/`, ''],
    ['another panel, referrer not an address', `${HOST}/app/estatex`, 'not an address', ''],
    ['another panel from the launcher, keep key', `${HOST}/app/estatex?ticket`, `${HOST}/`, ''],
    ['another host', `https://other.${WEB_HOST}/`, '', ''],
    ['another scheme', `http://${WEB_HOST}/`, '', ''],
    ['another port', `https://${WEB_HOST}:8443/`, '', ''],
    ['here not an address', 'nowhere', '', ''],
    ['here empty', '', `${HOST}/`, ''],
  ];
  for (const [name, here, ref, expected] of cases) {
    assert.equal(scopeTarget(PANEL, here, ref), expected, `${name}: here ${here}, referrer ${ref}`);
  }
});

test('scopeTarget never touches a sign-in address, even a key without a value', () => {
  for (const key of KEEP_PARAMS) {
    for (const query of [`?${key}`, `?${key}=`, `?x=1&${key}=abc`]) {
      assert.equal(scopeTarget(PANEL, `${HOST}/${query}`, ''), '', `query ${query}`);
    }
  }
});

test('scopeTarget acts only for a start address in a panel other than the browser', () => {
  const cases = [
    ['host root', `${HOST}/`, ''],
    ['local start page', 'varni://localhost/index.html', ''],
    ['/app/ without a panel', `${HOST}/app/`, ''],
    ['browser panel', `${HOST}/app/browser`, ''],
    ['inside the browser panel', `${HOST}/app/browser/tab`, ''],
    ['not an address', 'zozuru', ''],
    ['a panel page deeper in', `${HOST}/app/zozuru/deals`, PANEL.replace(/\?.*/, '/deals')],
    ['written in capitals', `https://${WEB_HOST.toUpperCase()}/app/zozuru`, `${HOST}/app/zozuru`],
  ];
  for (const [name, start, expected] of cases) {
    assert.equal(scopeTarget(start, `${HOST}/`, ''), expected, `${name}: start ${start}`);
  }
  // Two opaque-origin addresses on different hosts are still different origins.
  assert.equal(scopeTarget('varni://one/app/zozuru', 'varni://two/', ''), '');
});

test('the run goes back with location.replace and counts the bounce', () => {
  const page = load();
  assert.deepEqual(page.replaced, [PANEL]);
  assert.deepEqual(JSON.parse(page.storage.getItem(KEY)), { n: 1, t: NOW });
});

test('the run stays put without a usable start address, in a frame, or on its own panel', () => {
  const cases = [
    ['no start address', { panelUrl: undefined }],
    ['empty start address', { panelUrl: '' }],
    ['start address not a text', { panelUrl: { href: PANEL } }],
    ['in a frame', { inFrame: true }],
    ['on the own panel', { href: PANEL }],
    ['another panel, referrer unreadable', { href: `${HOST}/app/estatex`, referrerThrows: true }],
  ];
  for (const [name, options] of cases) {
    const page = makePage({ href: `${HOST}/`, panelUrl: PANEL, ...options });
    assert.doesNotThrow(() => page.run(), name);
    assert.deepEqual(page.replaced, [], name);
    assert.equal(page.storage.getItem(KEY), null, name);
  }
});

test('an unreadable referrer does not stop a bounce from the launcher itself', () => {
  assert.deepEqual(load({ referrerThrows: true }).replaced, [PANEL]);
});

test('runs once per document', () => {
  const page = makePage({ href: `${HOST}/`, panelUrl: PANEL });
  page.run();
  page.run();
  assert.deepEqual(page.replaced, [PANEL]);
  assert.equal(typeof page.window.__vnScopeTarget, 'function');
  assert.equal(page.window.__VN_SCOPE_GUARD__, true);
});

test('the bounce record allows 3 bounces within 15 seconds of each other', () => {
  const record = (n, ageMs) => JSON.stringify({ n, t: NOW - ageMs });
  const cases = [
    ['no record', null, true, { n: 1, t: NOW }],
    ['n 2, 10 s ago', record(2, 10000), true, { n: 3, t: NOW }],
    ['n 3, 10 s ago', record(3, 10000), false, { n: 3, t: NOW - 10000 }],
    ['n 3, 16 s ago', record(3, 16000), true, { n: 1, t: NOW }],
    ['n 3, exactly 15 s ago', record(3, 15000), true, { n: 1, t: NOW }],
    ['n 2.9 counts as 2', record(2.9, 1000), true, { n: 3, t: NOW }],
    ['n a text', JSON.stringify({ n: '3', t: NOW - 1 }), true, { n: 1, t: NOW }],
    ['t a text', JSON.stringify({ n: 3, t: String(NOW) }), true, { n: 1, t: NOW }],
    ['JSON null', 'null', true, { n: 1, t: NOW }],
    ['empty text', '', true, { n: 1, t: NOW }],
  ];
  for (const [name, stored, bounces, after] of cases) {
    const storage = new FakeStorage(stored === null ? {} : { [KEY]: stored });
    const page = load({ storage });
    assert.deepEqual(page.replaced, bounces ? [PANEL] : [], name);
    assert.deepEqual(JSON.parse(storage.getItem(KEY)), after, name);
  }
});

test('a chain of launcher loads stops at the fourth and starts again after 15 seconds', () => {
  const storage = new FakeStorage();
  const bounced = [0, 5000, 10000, 14000, 24999, 25000].map((at) => load({ storage, now: NOW + at }).replaced.length);
  // The fourth is refused without touching the record, so the window counts from the third bounce.
  assert.deepEqual(bounced, [1, 1, 1, 0, 0, 1]);
});

test('without session storage the count travels in the address as "vnb"', () => {
  const refused = {
    'reading it throws': 'throws',
    missing: 'missing',
    'getItem throws': Object.assign(new FakeStorage(), {
      getItem() {
        throw new Error('refused');
      },
    }),
    'setItem throws': Object.assign(new FakeStorage(), {
      setItem() {
        throw new Error('quota');
      },
    }),
    'stored text not JSON': new FakeStorage({ [KEY]: '{n:1' }),
  };
  const addresses = [
    [`${HOST}/`, `${PANEL}&vnb=1`],
    [`${HOST}/?vnb=1`, `${PANEL}&vnb=2`],
    [`${HOST}/?avnb=5`, `${PANEL}&vnb=1`],
    [`${HOST}/?vnb=2`, null],
    [`${HOST}/?x=1&vnb=7`, null],
    [`${HOST}/index.html#?vnb=3`, null],
  ];
  for (const [name, storage] of Object.entries(refused)) {
    for (const [here, target] of addresses) {
      const page = load({ here, storage });
      assert.deepEqual(page.replaced, target ? [target] : [], `${name}: ${here}`);
    }
  }
});

test('the address counter replaces any "vnb" that the start address carries', () => {
  const start = `${HOST}/app/zozuru?vnb=5&a=1&vnb=6`;
  const page = makePage({ href: `${HOST}/`, panelUrl: start, storage: 'throws' });
  page.run();
  assert.deepEqual(page.replaced, [`${HOST}/app/zozuru?vnb=1&a=1`]);
});

test('a refused navigation never reaches the page', () => {
  for (const storage of [new FakeStorage(), 'throws']) {
    const page = makePage({ href: `${HOST}/`, panelUrl: PANEL, storage, replaceThrows: true });
    assert.doesNotThrow(() => page.run());
    assert.deepEqual(page.replaced, []);
  }
});
