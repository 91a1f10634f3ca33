import type { AppInfo } from './types'

// The page is built for one platform; its block holds what the top level leaves out.
export const PLATFORM = 'mac'

/** A truthy top-level value wins; otherwise the platform block's value is used. */
export function appInfoValue<K extends string>(appInfo: AppInfo, key: K): unknown {
  const top = appInfo[key]
  if (top) return top
  const block = appInfo[PLATFORM]
  return block ? (block as Record<string, unknown>)[key] : undefined
}

/** Text form of `appInfoValue`, for command arguments that must be strings. */
export function appInfoText(appInfo: AppInfo, key: string): string {
  const value = appInfoValue(appInfo, key)
  return value === undefined || value === null ? '' : String(value)
}

/** Each `install` argument and the product-document key it is read from. */
const INSTALL_KEYS = {
  name: 'name',
  appId: 'appId',
  feedUrl: 'feedURL',
  business: 'business',
  product: 'app',
  brand: 'brand',
} as const

export type InstallArguments = Record<keyof typeof INSTALL_KEYS, string>

/**
 * The `install` arguments, or the document keys whose values cannot be sent.
 * Every value must be text. The name, the id and the three codes become file
 * names and feed path segments on the native side, so a blank one counts as
 * missing. An empty feed URL is a build's valid choice: the native side then
 * takes --feed-url or FEED_URL, or else the feed it builds from the three codes.
 */
export function installArguments(appInfo: AppInfo): { args: InstallArguments } | { missing: string[] } {
  const args: Partial<InstallArguments> = {}
  const missing: string[] = []
  for (const [argument, key] of Object.entries(INSTALL_KEYS) as [keyof InstallArguments, string][]) {
    const value = appInfoValue(appInfo, key)
    if (typeof value === 'string' && (argument === 'feedUrl' || value.trim() !== '')) args[argument] = value
    else missing.push(key)
  }
  return missing.length ? { missing } : { args: args as InstallArguments }
}
