// Builds the page in the mode "screenshots", the one build that keeps the
// scripted stand-in for the native side, serves it on 127.0.0.1 and photographs
// every view with Debian's Chromium, driving that stand-in. Manual check, not
// part of `npm test`.
//
//   npm run screenshots [-- cyan green ...]      (default: cyan green)
//
// Writes screenshots/<theme>/<view>.png. Needs `apt-get install chromium`.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { build } from 'vite'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const themes = process.argv.slice(2).length ? process.argv.slice(2) : ['cyan', 'green']
const CHROMIUM = '/usr/bin/chromium'
const VIEWPORT = { width: 588, height: 388 } // the window after the page trims it

const VIEWS = [
  { name: 'getInfo', mock: 'getInfo', ready: '.info' },
  { name: 'download', mock: 'download', ready: '.speed:not(:empty)', settle: 1600 },
  { name: 'install', mock: 'install', ready: '.status:has-text("plugins")', settle: 600 },
  { name: 'error', mock: 'error', ready: '.result.error' },
  { name: 'success', mock: 'success', ready: '.result.success' },
  { name: 'dialog', mock: 'download', ready: '.speed:not(:empty)', settle: 1600, close: true },
  { name: 'dialog-de', mock: 'getInfo', ready: '.info', close: true, locale: 'de-DE' },
  { name: 'error-short-fr', mock: 'error', ready: '.result.error', locale: 'fr-FR', message: 'Retry' },
]

// Builds the page with another theme in its look document, leaving the file alone.
function themeOverride(theme) {
  return {
    name: 'screenshot-theme',
    enforce: 'pre',
    transform(code, id) {
      if (!id.endsWith('/appResource.json')) return null
      return { code: JSON.stringify({ ...JSON.parse(code), theme }), map: null }
    },
  }
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.ttf': 'font/ttf' }

function serve(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    const file = join(dir, path === '/' ? 'index.html' : path)
    try {
      if (!statSync(file).isFile()) throw new Error('not a file')
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
      res.end(readFileSync(file))
    } catch {
      res.writeHead(404).end()
    }
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

async function shoot(context, base, theme, view) {
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (error) => errors.push(error.message))
  const query = new URLSearchParams({ mock: view.mock, ...(view.message ? { message: view.message } : {}) })
  await page.goto(`${base}/index.html?${query}`)
  await page.waitForSelector(view.ready, { timeout: 15000 })
  await page.evaluate(() => document.fonts.ready)
  if (view.settle) await page.waitForTimeout(view.settle)
  if (view.close) {
    await page.evaluate(() => window.__TESSEL_MOCK__.requestClose())
    await page.waitForSelector('.close-dialog')
  }
  await page.waitForTimeout(400)
  // Not in the middle of a slide fade or a bar movement.
  await page.waitForFunction(() => document.getAnimations().length === 0, null, { timeout: 5000 })
  const file = join(root, 'screenshots', theme, `${view.name}.png`)
  await page.screenshot({ path: file })
  console.log('wrote', file.slice(root.length + 1), errors.length ? `page errors: ${errors.join('; ')}` : '')
  await page.close()
}

const profile = mkdtempSync(join(tmpdir(), 'tessel-shots-'))
const browserArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

try {
  for (const theme of themes) {
    const outDir = join(profile, `site-${theme}`)
    await build({ root, mode: 'screenshots', logLevel: 'warn', plugins: [themeOverride(theme)], build: { outDir, emptyOutDir: true } })
    const server = await serve(outDir)
    const base = `http://127.0.0.1:${server.address().port}`
    mkdirSync(join(root, 'screenshots', theme), { recursive: true })
    for (const locale of [...new Set(VIEWS.map((view) => view.locale ?? 'en-US'))]) {
      const context = await chromium.launchPersistentContext(join(profile, `user-${theme}-${locale}`), {
        executablePath: CHROMIUM,
        args: browserArgs,
        headless: true,
        viewport: VIEWPORT,
        deviceScaleFactor: 2,
        locale,
      })
      for (const view of VIEWS.filter((v) => (v.locale ?? 'en-US') === locale)) await shoot(context, base, theme, view)
      await context.close()
    }
    server.close()
  }
} finally {
  rmSync(profile, { recursive: true, force: true })
}
