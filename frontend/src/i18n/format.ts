import type { MessageParams } from "./types";

const PLACEHOLDER = /\{(\w+)\}/g;

// Replaces each {name} whose parameter is given; anything else (a missing
// parameter, braces around non-word text) stays as written so a gap is visible
// instead of silently empty.
export function formatMessage(template: string, params?: MessageParams | null): string {
  if (!params) return template;
  return template.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.hasOwn(params, name)) return whole;
    const value = params[name];
    return value === undefined || value === null ? whole : String(value);
  });
}

// Placeholder names of a template, each once, in order of first use.
export function placeholdersOf(template: string): string[] {
  const names: string[] = [];
  for (const match of template.matchAll(PLACEHOLDER)) {
    const name = match[1];
    if (name !== undefined && !names.includes(name)) names.push(name);
  }
  return names;
}
