// One loopback asset server and one headless Chromium per test file.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

export const SERVER = process.env.CORVA_ASSET_SERVER;
export const CHROMIUM = process.env.CORVA_CHROMIUM ?? '/usr/bin/chromium';
export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export function startServer() {
  const child = spawn(SERVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let output = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`asset server exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /PORT (\d+)/.exec(output);
      if (match) resolve({ child, origin: `http://127.0.0.1:${match[1]}` });
    });
  });
}

export async function startBrowser({ args = [] } = {}) {
  const server = await startServer();
  const initScript = await (await fetch(`${server.origin}/__page-init.js`)).text();
  const profile = mkdtempSync(join(tmpdir(), 'corva-pages-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
    viewport: { width: 788, height: 568 },
  });
  return {
    origin: server.origin,
    initScript,
    context,
    async stop() {
      await context.close().catch(() => {});
      server.child.removeAllListeners('exit');
      server.child.stdin.end();
      server.child.kill();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
