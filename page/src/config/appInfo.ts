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
