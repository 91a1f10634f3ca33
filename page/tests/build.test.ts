// @vitest-environment node
import { execFile } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { afterAll, expect, it } from 'vitest'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const run = promisify(execFile)
const outRoot = mkdtempSync(join(tmpdir(), 'tessel-page-build-'))

afterAll(() => rmSync(outRoot, { recursive: true, force: true }))

// Texts that only the scripted stand-in holds: its driver's name and its failure message.
const STAND_IN = ['__TESSEL_MOCK__', 'installer-cache/engine-2.4.1.zip']

function scriptsUnder(dir: string): string {
  return readdirSync(dir, { recursive: true, encoding: 'utf8' })
    .filter((file) => file.endsWith('.js'))
    .map((file) => readFileSync(join(dir, file), 'utf8'))
    .join('\n')
}

it.each([
  ['the installer build', [], undefined, false],
  ['the installer build under NODE_ENV=development', [], 'development', false],
  ['the screenshots build', ['--mode', 'screenshots'], undefined, true],
])(
  '%s: a whole page, with the stand-in only for screenshots',
  async (name, extra, nodeEnv, standIn) => {
    const outDir = join(outRoot, name.replace(/\W+/g, '-'))
    // The test runner's own NODE_ENV stays out: the build sees the shell's, or none.
    const env = { ...process.env, NODE_ENV: nodeEnv }
    const args = ['run', '--silent', 'build', '--', ...extra, '--outDir', outDir, '--emptyOutDir']
    await run('npm', args, { cwd: root, env })

    const html = readFileSync(join(outDir, 'index.html'), 'utf8')
    const entry = /<script type="module" crossorigin src="\/(assets\/index-[\w-]+\.js)">/.exec(html)?.[1]
    expect(entry, html).toBeDefined()
    expect(readFileSync(join(outDir, entry!), 'utf8')).toContain('install_state_changed')

    const scripts = scriptsUnder(outDir)
    for (const piece of STAND_IN) expect(scripts.includes(piece), piece).toBe(standIn)
  },
  120_000,
)
