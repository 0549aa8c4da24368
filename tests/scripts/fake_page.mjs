// A small fake document for running the injected page text in node's vm: just the window,
// location, document, session storage, messaging and shell page API that the scripts touch.
import fs from 'node:fs';
import vm from 'node:vm';

const textPath = process.env.VARNI_INJECTED_PAGE_TEXT;
if (!textPath) throw new Error('VARNI_INJECTED_PAGE_TEXT must name the built injected_page_text.js');
export const pageText = fs.readFileSync(textPath, 'utf8');
export const DOMAIN = process.env.VARNI_DOMAIN || 'varni.io';
export const WEB_HOST = process.env.VARNI_WEB_HOST || 'www.varni.io';
export const PANEL = `https://${WEB_HOST}/app/zozuru?standalone=1&sv=1.0.0.14`;

// Values made in the page's realm have their own prototypes; compare them as plain data.
export const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// Whatever escapes the scripts as an unhandled rejection lands here instead of crashing node.
export const unhandled = [];
process.on('unhandledRejection', (reason) => unhandled.push(reason));

export class FakeStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
}

// A shell page API whose replies are values (resolved) or functions of the arguments.
export function fakeShell(replies = {}) {
  const calls = [];
  const shell = {
    calls,
    commands: () => calls.map((c) => c.command),
    core: {
      invoke(command, args) {
        calls.push({ command, args: plain(args) });
        const reply = replies[command];
        if (typeof reply === 'function') return reply(args);
        return Promise.resolve(reply === undefined ? null : reply);
      },
    },
  };
  return shell;
}

// A window that a message came from; records what is posted back to it.
export function fakeSource() {
  const source = {
    posted: [],
    postMessage(data, targetOrigin) {
      source.posted.push({ data: plain(data), targetOrigin });
    },
  };
  return source;
}

// storage: a FakeStorage (default), 'throws' (reading sessionStorage throws) or 'missing'.
export function makePage({
  href = PANEL,
  panelUrl,
  referrer = '',
  referrerThrows = false,
  inFrame = false,
  storage = new FakeStorage(),
  shell,
  now = 1_700_000_000_000,
  replaceThrows = false,
} = {}) {
  const page = { posted: [], replaced: [], listeners: [], now, storage };
  const location = {
    href,
    origin: new URL(href).origin,
    replace(address) {
      if (replaceThrows) throw new Error('navigation refused');
      page.replaced.push(String(address));
    },
  };
  const document = {};
  Object.defineProperty(document, 'referrer', {
    get() {
      if (referrerThrows) throw new Error('referrer refused');
      return referrer;
    },
  });
  const sandbox = {
    URL,
    location,
    document,
    addEventListener(type, listener) {
      page.listeners.push({ type, listener });
    },
    postMessage(data, targetOrigin) {
      page.posted.push({ data: plain(data), targetOrigin });
    },
  };
  if (panelUrl !== undefined) sandbox.__VN_PANEL_URL = panelUrl;
  if (shell !== undefined) sandbox.__VARNI_SHELL__ = shell;
  if (storage === 'throws') {
    Object.defineProperty(sandbox, 'sessionStorage', {
      get() {
        throw new Error('SecurityError: storage refused');
      },
    });
  } else if (storage !== 'missing') {
    sandbox.sessionStorage = storage;
  }

  const context = vm.createContext(sandbox);
  vm.runInContext(`globalThis.window = globalThis; window.top = ${inFrame ? '{}' : 'window'};`, context);
  vm.runInContext('Date', context).now = () => page.now;

  page.window = sandbox;
  page.run = () => vm.runInContext(pageText, context, { filename: 'injected_page_text.js' });
  page.messageListeners = () => page.listeners.filter((l) => l.type === 'message');
  // Delivers a message event as the browser would: to every listener, synchronously.
  page.dispatch = (data, options = {}) => {
    const origin = 'origin' in options ? options.origin : location.origin;
    const source = options.source || null;
    for (const { listener } of page.messageListeners()) listener({ data, origin, source });
  };
  return page;
}

// Lets the scripts' promise chains settle.
export async function settle() {
  for (let i = 0; i < 3; i++) await new Promise((resolve) => setImmediate(resolve));
}
