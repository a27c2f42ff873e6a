/*
 * Starts the real binary and real services (Xvfb, openbox, PulseAudio, a painting helper) as child
 * processes for end-to-end tests, and reads what they write under deadlines. Child spawns a
 * command with pipes on its three standard streams, keeps what poll-driven reads bring in buffers,
 * and hands it out by size, by line or once some text appears; wait reaps the process and drains
 * the rest. Each spawned command first passes through setpriv, so that it gets SIGTERM when the
 * test process dies. A service counts as ready only when a probe, polled through eventually,
 * succeeds: a lock held and a socket accepting, a window framed, or a socket answering.
 * Destructors kill and reap what was started, then remove temporary folders.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll waits forever on a negative timeout; a deadline already past makes
// poll return at once.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// Reads what is there from `fd` into `buffer`, waiting until the deadline;
// false at the end of the stream or the deadline.
bool readSome(int fd, std::string& buffer, Clock::time_point deadline) {
  // A descriptor set to -1 by closeOut reads as the end, which stops the callers' loops.
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // 0 on timeout and -1 on error both end the read; at end of stream poll reports a hangup, and
  // read below then returns 0.
  if (poll(&p, 1, remainingMs(deadline)) <= 0) return false;
  char chunk[65536];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer.append(chunk, size_t(n));
  return true;
}

// A server or tool the tests start ends with them, even when a test process
// is killed or aborts before it could stop what it started.
std::vector<std::string> withParentDeathSignal(const std::vector<std::string>& command) {
  // setpriv sets the parent-death signal to SIGTERM and then runs the command in its own place, so
  // the command is the process that receives it.
  std::vector<std::string> wrapped{"setpriv", "--pdeathsig", "TERM", "--"};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  return wrapped;
}

}  // namespace

// Asks once before looking at the clock, so even a zero timeout checks the state once; between
// asks it sleeps 10 ms.
bool eventually(const std::function<bool()>& reached, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (reached()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Child::Child(const std::vector<std::string>& command, const Environment& environment) {
  // Close-on-exec keeps the parent's ends out of the child; the copies dup2 puts on 0, 1 and 2 do
  // not carry the flag, so they survive the exec.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The signal mask and ignored signals are inherited across exec: an empty mask and default
  // actions for SIGPIPE and SIGTERM keep the test process's own settings from stopping the child
  // receiving them.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Keyed by name, so entries of `environment` replace inherited ones; an inherited entry without
  // '=' is dropped.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto& [key, value] : environment) merged[key] = value;
  std::vector<std::string> entries;
  for (auto& [key, value] : merged) entries.push_back(key + "=" + value);
  std::vector<char*> envp, argv;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = withParentDeathSignal(command);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // argv[0] is "setpriv", found through PATH; posix_spawnp returns the error number instead of
  // setting errno, hence strerror(failed).
  int failed = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends are closed here, so the parent's reads see the end once the child and any
  // descendants close theirs.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (failed) throw std::runtime_error("cannot start " + command[0] + ": " + strerror(failed));
}

// Once wait has reaped the process its pid may belong to another one, so only an unreaped child is
// killed and waited for.
Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeIn();
  closeOut();
  if (err_ >= 0) close(err_);
}

// Set to -1 so a second call or the destructor closes nothing further.
void Child::closeIn() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void Child::closeOut() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

// Surplus stays buffered for the next read: with 12 bytes buffered and `size` 8, 8 are returned
// and 4 kept.
std::string Child::readOut(size_t size, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (outBuffer_.size() < size && readSome(out_, outBuffer_, deadline)) {
  }
  std::string taken = outBuffer_.substr(0, size);
  outBuffer_.erase(0, taken.size());
  return taken;
}

// At the end or timeout a partial line stays in the buffer and none is returned.
std::optional<std::string> Child::readLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  size_t end;
  while ((end = outBuffer_.find('\n')) == std::string::npos)
    if (!readSome(out_, outBuffer_, deadline)) return std::nullopt;
  std::string line = outBuffer_.substr(0, end);
  outBuffer_.erase(0, end + 1);
  return line;
}

// errBuffer_ is never consumed, so text returned by an earlier call still matches.
std::string Child::waitErr(const std::string& text, std::chrono::milliseconds timeout) {
  return waitErrUntil([&](const std::string& err) { return err.find(text) != std::string::npos; }, timeout);
}

std::string Child::waitErrUntil(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!done(errBuffer_) && readSome(err_, errBuffer_, deadline)) {
  }
  return errBuffer_;
}

void Child::signal(int number) { kill(pid_, number); }

// Each round reads both outputs for up to 5 ms, so a child blocked on a full pipe can go on to its
// end; it sleeps only when neither read brought data. At the deadline the child is left running
// with `exited` false and `code` -1.
Child::Ending Child::wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  Ending ending;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    bool progressed = readSome(out_, outBuffer_, Clock::now() + std::chrono::milliseconds(5));
    progressed |= readSome(err_, errBuffer_, Clock::now() + std::chrono::milliseconds(5));
    if (Clock::now() > deadline) {
      ending.out = outBuffer_;
      ending.err = errBuffer_;
      return ending;
    }
    if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped_ = true;
  // Gather what the child left in the pipes (its descendants may hold them: stop at the deadline).
  auto drain = std::min(deadline, Clock::now() + std::chrono::milliseconds(500));
  while (readSome(out_, outBuffer_, drain)) {
  }
  while (readSome(err_, errBuffer_, drain)) {
  }
  ending.exited = WIFEXITED(status);
  // waitpid without WUNTRACED reports only an ended child, so a non-exit here means a signal ended
  // it.
  ending.code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
  ending.out = outBuffer_;
  ending.err = errBuffer_;
  return ending;
}

std::vector<std::string> tool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{PELLIX_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

Child::Ending run(const std::vector<std::string>& arguments, const Environment& environment,
                  const std::string& input) {
  Child child(tool(arguments), environment);
  if (!input.empty()) {
    ssize_t ignored = write(child.in(), input.data(), input.size());
    (void)ignored;
  }
  // Closing standard input gives the child the end of its input.
  child.closeIn();
  return child.wait();
}

namespace {

// Used as both the user and the group id.
constexpr uid_t nobody = 65534;  // and its group, "nogroup", on Debian

}  // namespace

UnprivilegedTool::UnprivilegedTool(const std::vector<std::string>& arguments, const Environment& environment) {
  std::vector<std::string> command = tool(arguments);
  if (geteuid() == 0) {
    // The build tree may sit where that user cannot reach (/root): a copy of
    // the tool in a folder of its own, open to everyone, runs instead.
    char folder[] = "/tmp/pellix-unprivileged-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder in /tmp");
    // mkdtemp makes the folder 0700; 0755 lets that user enter it and run the copy.
    chmod(folder, 0755);
    copy_ = folder;
    auto copy = std::filesystem::path(folder) / "pellix-capture";
    std::filesystem::copy_file(PELLIX_BINARY, copy);
    chmod(copy.c_str(), 0755);
    command.front() = copy.string();
    std::string id = std::to_string(nobody);
    // The command becomes setpriv --pdeathsig TERM -- setpriv --reuid=65534 --regid=65534
    // --clear-groups -- followed by the copy and its arguments; clearing the groups drops the
    // superuser's supplementary groups.
    command.insert(command.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  }
  child_ = std::make_unique<Child>(command, environment);
}

UnprivilegedTool::~UnprivilegedTool() {
  // The process is killed and reaped before its copy's folder is removed.
  child_.reset();
  if (!copy_.empty()) std::filesystem::remove_all(copy_);
}

Child::Ending runUnprivileged(const std::vector<std::string>& arguments, const Environment& environment) {
  UnprivilegedTool tool(arguments, environment);
  tool->closeIn();
  return tool->wait();
}

void makeReadOnly(const std::string& folder) {
  // Only the superuser can hand the folder to another user; otherwise just the mode changes, and
  // 0555 takes write access from the owner too.
  if (geteuid() == 0 && chown(folder.c_str(), nobody, nobody) != 0) throw std::runtime_error("cannot chown " + folder);
  if (chmod(folder.c_str(), 0555) != 0) throw std::runtime_error("cannot chmod " + folder);
}

namespace {

bool exists(const std::string& path) {
  struct stat ignored;
  return stat(path.c_str(), &ignored) == 0;
}

bool accepts(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // Succeeds only while a server listens on the path; a path longer than sun_path is cut, leaving
  // the zero byte at its end.
  bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

// The process that holds the lock of display `n`; 0 when none does.
pid_t lockHolder(int n) {
  std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
  pid_t pid = 0;
  // A missing lock file, or one without a number, leaves 0.
  lock >> pid;
  return pid;
}

}  // namespace

Xvfb::Xvfb(int width, int height, const std::vector<std::string>& extra) {
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  auto deadline = Clock::now() + std::chrono::seconds(30);
  // A display number nobody uses. Other tests, here and in other trees, pick
  // theirs at the same moment: a server of theirs that takes the number first
  // makes ours give up, and ours tries the next one.
  for (int n = 90 + getpid() % 300; Clock::now() < deadline; n++) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    // A number whose lock or socket exists is skipped, even when stale.
    if (exists(lock) || exists(socket)) continue;
    display_ = ":" + std::to_string(n);
    std::vector<std::string> command{"Xvfb", display_, "-screen", "0", screen, "+extension", "RANDR",
                                     "-noreset", "-nolisten", "tcp"};
    command.insert(command.end(), extra.begin(), extra.end());
    command = withParentDeathSignal(command);
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start Xvfb");
    // Up: it holds the display's lock and accepts connections. Gone: the number was taken.
    bool gone = false;
    bool settled = eventually(
        [&] {
          gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
          // Our pid in the lock makes sure an accepting socket is ours and not a competitor's on
          // the same number.
          return gone || (lockHolder(n) == pid_ && accepts(socket));
        },
        std::chrono::milliseconds(remainingMs(deadline)));
    // Timed out: leave the loop, stop our server and throw; a server that exited was reaped above,
    // so the next number is tried.
    if (!settled) break;
    if (!gone) return;
    pid_ = -1;
  }
  // Only a server still running at the deadline is left here to stop.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  throw std::runtime_error("Xvfb did not start on " + display_);
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// A map request that reaches openbox while it starts may be dropped, so the
// probe asks again until it is framed.
Openbox::Openbox(const Xvfb& server) {
  // openbox is started first; the probe window then shows when it manages windows.
  process_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, server.environment());
  xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    throw std::runtime_error("cannot connect to " + server.display());
  }
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t probe = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  int asked = 0;
  bool framed = eventually(
      [&] {
        // The probe is unmapped and mapped again on every 20th ask, about every 200 ms, so a
        // dropped map request is sent once more.
        if (asked++ % 20 == 0) {
          xcb_unmap_window(c, probe);
          xcb_map_window(c, probe);
        }
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
        // A reparenting window manager moves the probe into its frame, so a parent other than the
        // root means openbox runs.
        bool framed = tree && tree->parent != screen->root;
        free(tree);
        return framed;
      },
      std::chrono::seconds(30));
  xcb_destroy_window(c, probe);
  // The round trip makes the server handle the destroy request before the connection closes.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  if (!framed) throw std::runtime_error("openbox did not start");
}

std::string foreignAuthority() {
  std::string path = "/tmp/pellix-foreign-" + std::to_string(getpid()) + ".auth";
  // Each field is a two-byte big-endian length and then its bytes: "MIT-MAGIC-COOKIE-1" is 18
  // bytes, so the prefix 0x00 0x12.
  auto field = [](const std::string& bytes) {
    return std::string{char(bytes.size() >> 8), char(bytes.size() & 0xff)} + bytes;
  };
  std::string cookie;
  for (int i = 0; i < 16; i++) cookie += char(0x5a ^ i);
  // Family "wild" (0xffff), any address, any display number.
  std::string entry = std::string("\xff\xff", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
  FILE* file = fopen(path.c_str(), "wb");
  if (!file || fwrite(entry.data(), 1, entry.size(), file) != entry.size()) throw std::runtime_error("cannot write " + path);
  fclose(file);
  return path;
}

PaintedWindow paintWindow(const Xvfb& server, int x, int y, int width, int height, uint32_t rgb,
                          const std::string& name) {
  char color[9];
  // 0xff0000 becomes "ff0000" and 0x80ff0000 "80ff0000"; nine bytes hold eight digits and the
  // closing zero.
  snprintf(color, sizeof color, rgb > 0xffffff ? "%08x" : "%06x", rgb);
  PaintedWindow painted;
  painted.process = std::make_unique<Child>(
      std::vector<std::string>{PAINT_WINDOW, std::to_string(x), std::to_string(y), std::to_string(width),
                               std::to_string(height), color, name},
      server.environment());
  // The helper's first line is the window's id in decimal; stoul throws on anything else.
  auto line = painted.process->readLine();
  if (!line) throw std::runtime_error("paint-window did not start");
  painted.id = uint32_t(std::stoul(*line));
  return painted;
}

PulseServer::PulseServer() {
  char directory[] = "/tmp/pellix-pulse-XXXXXX";
  if (!mkdtemp(directory)) throw std::runtime_error("mkdtemp");
  directory_ = directory;
  // In the foreground, so the Child holds it and its kill ends it; the idle time of -1 keeps it
  // running with no clients, and its socket lies under the runtime directory that environment()
  // names, where answers() probes it.
  server_ = std::make_unique<Child>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "--log-target=file:" + directory_ + "/log", "-L", "module-native-protocol-unix",
                               "-L", "module-null-sink sink_name=speakers rate=48000 channels=2 format=float32le"},
      environment());
  if (!eventually([&] { return answers(); }, std::chrono::seconds(30)))
    throw std::runtime_error("pulseaudio did not start");
}

PulseServer::~PulseServer() {
  // The server is stopped before its directory is removed.
  server_.reset();
  std::filesystem::remove_all(directory_);
}

bool PulseServer::answers() const { return accepts(directory_ + "/pulse/native"); }

Environment merged(Environment a, const Environment& b) {
  // insert keeps keys already present, which is why `a` wins.
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace e2e
