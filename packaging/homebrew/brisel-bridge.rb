# Homebrew formula for brisel-bridge, brisel-acp and brisel-setup. Publish it in a tap
# with the release's source tarball URL and its sha256 filled in.
class BriselBridge < Formula
  desc "Bridge between AI coding agents and the Brisel notch app"
  homepage "https://github.com/brisel/brisel-bridge"
  url "https://github.com/brisel/brisel-bridge/archive/refs/tags/v3.0.tar.gz"
  sha256 "0000000000000000000000000000000000000000000000000000000000000000"
  license "MIT"

  depends_on "cmake" => :build
  depends_on "nlohmann-json" => :build
  depends_on "scdoc" => :build
  depends_on "cli11" => :build
  depends_on "tomlplusplus"

  def install
    system "cmake", "-S", ".", "-B", "build", "-DBRISEL_BUILD_TESTS=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  def caveats
    <<~EOS
      Wire the bridge into the agents on this Mac (Claude Code, Codex,
      Antigravity, Gemini CLI, Copilot CLI, Qwen Code):
        brisel-setup install
        brisel-setup doctor
    EOS
  end

  test do
    assert_equal "brisel-bridge #{version}\n", shell_output("#{bin}/brisel-bridge --version")
    assert_equal "brisel-setup #{version}\n", shell_output("#{bin}/brisel-setup --version")
    assert_equal "brisel-acp #{version}\n", shell_output("#{bin}/brisel-acp --version")
    assert_path_exists man1/"brisel-acp.1.gz"
    assert_path_exists man1/"brisel-bridge.1.gz"
    # With no app running, a hook run prints nothing and exits 0.
    output = pipe_output("#{bin}/brisel-bridge claude PermissionRequest", "{}", 0)
    assert_empty output
    assert_match "not on this machine", shell_output("#{bin}/brisel-setup doctor 2>&1", 1)
  end
end
