// A copy of a shipped plugin with some of its settings lines
// (`const NAME = ...;`) set for a test, loaded as a module; the rest is the
// shipped text.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

// pluginCopy(<packaging dir>, <plugin>, <where to write it>, {SETTING: value})
export async function pluginCopy(packaging, plugin, path, settings) {
  let text = readFileSync(join(packaging, plugin), "utf8");
  for (const [setting, value] of Object.entries(settings)) {
    const line = new RegExp(`\\nconst ${setting} = [^\\n]+;\\n`);
    if (!line.test(text)) throw new Error(`${plugin} has no ${setting}`);
    text = text.replace(line, () => `\nconst ${setting} = ${JSON.stringify(value)};\n`);
  }
  writeFileSync(path, text);
  return import(pathToFileURL(path));
}
