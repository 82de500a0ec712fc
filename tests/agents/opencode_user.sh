# The user the checks of OpenCode and Kilo Code (built on it) run as,
# sourced after harness.sh with $cli (its Linux build), $agent (its name
# and config folder), $title and $prefix (of its environment switches): the
# stand-in model as a provider of the user's config, with "bash" set to ask
# and its command making $ran; offline, the agent's plugin package taken as
# installed. Sets $config and $version; skips (77) without the agent.
if [ ! -x "$cli" ]; then
  echo "$title is not installed (not Linux x64, no Node.js, or the npm registry could not be reached): skipped."
  exit 77
fi
export XDG_CONFIG_HOME="$HOME/.config"
# No update checks, downloads or telemetry: the checks run offline.
for switch in DISABLE_AUTOUPDATE DISABLE_MODELS_FETCH DISABLE_SHARE DISABLE_LSP_DOWNLOAD DISABLE_DEFAULT_PLUGINS \
  TELEMETRY_DISABLED; do
  export "${prefix}_$switch=1"
done
# The command's file in the project: one outside it asks for that folder too.
ran="$HOME/project/ran"
start_model "touch $ran"
config="$XDG_CONFIG_HOME/$agent"
mkdir -p "$config"
cat >"$config/$agent.json" <<CONFIG
{
  "provider": {"fake": {"npm": "@ai-sdk/openai-compatible", "name": "Fake",
    "options": {"baseURL": "$model_url/v1", "apiKey": "not-a-key"}, "models": {"fake": {"name": "Fake"}}}},
  "model": "fake/fake",
  "permission": {"bash": "ask"}
}
CONFIG
# The agent installs its plugin package into each config folder before it
# loads plugins, and retries for minutes where the registry is slow or out
# of reach; a folder whose lock file lists it is left alone.
version="$("$cli" --version 2>/dev/null | head -1)"
package="@opencode-ai/plugin"
[ "$agent" = kilo ] && package="@kilocode/plugin"
printf '{"dependencies": {"%s": "%s"}}\n' "$package" "$version" >"$config/package.json"
printf '{"name": "%s", "lockfileVersion": 3, "requires": true, "packages": {"": {"dependencies": {"%s": "%s"}}}}\n' \
  "$agent" "$package" "$version" >"$config/package-lock.json"
mkdir -p "$config/node_modules"
