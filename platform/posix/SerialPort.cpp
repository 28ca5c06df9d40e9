#include "platform/SerialPort.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/SerialFaults.h"

namespace platform {

struct SerialPort::TDevice {
  int Fd;  // -1 once closed
};

namespace {

struct BaudCode {
  uint32_t rate;
  speed_t code;
};

constexpr BaudCode kBaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool BaudToCode(uint32_t rate, speed_t& code) {
  for (const auto& b : kBaudCodes) {
    if (b.rate == rate) {
      code = b.code;
      return true;
    }
  }
  return false;
}

uint32_t CodeToBaud(speed_t code) {
  for (const auto& b : kBaudCodes) {
    if (b.code == code) return b.rate;
  }
  return 0;
}

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Milliseconds left until deadline for poll(), at least 0.
int PollWait(int64_t deadline) {
  const int64_t left = deadline - NowMs();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Low latency for USB adapters where the driver allows it; silently skipped
// where unsupported (pseudo-terminals).
void TryLowLatency(int fd) {
  serial_struct ser{};
  if (ioctl(fd, TIOCGSERIAL, &ser) != 0) return;
  ser.flags |= ASYNC_LOW_LATENCY;
  (void)ioctl(fd, TIOCSSERIAL, &ser);
}

// RS-485 direction control: RTS raised while sending. Skipped where the
// driver has no RS-485 support.
void TryRs485Toggle(int fd, bool on) {
  serial_rs485 rs{};
  if (ioctl(fd, TIOCGRS485, &rs) != 0) return;
  if (on) {
    rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
  } else {
    rs.flags &= ~static_cast<uint32_t>(SER_RS485_ENABLED);
  }
  (void)ioctl(fd, TIOCSRS485, &rs);
}

enum class OpenStep { Open, Lock };

// Opens the device as a COM port is opened: no controlling terminal,
// non-blocking, and the exclusive lock, which refuses a second opener, root
// included. -1 with errno and the step that failed.
int OpenExclusive(const std::string& path, OpenStep& failed) {
  failed = OpenStep::Open;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    failed = OpenStep::Lock;
    return -1;
  }
  return fd;
}

// True when this process has the device open already: the communication
// library keeps a port open once it opened it, also when no motor answered,
// and its lock (or TIOCEXCL) refuses a second opening as another program's
// would.
bool OpenInThisProcess(const std::string& path) {
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0) return false;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  bool found = false;
  for (const dirent* entry = ::readdir(fds); entry != nullptr && !found; entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat open {};
    found = ::fstat(std::atoi(entry->d_name), &open) == 0 && open.st_dev == device.st_dev &&
            open.st_ino == device.st_ino;
  }
  ::closedir(fds);
  return found;
}

// What to do about a device the user may not open, naming its group.
std::string PermissionAdvice(const std::string& path) {
  std::string owner = "the group that owns it";
  struct stat device {};
  if (::stat(path.c_str(), &device) == 0) {
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(device.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      owner = std::string("group ") + found->gr_name + ", which owns it,";
    }
  }
  return "no permission; add the user to " + owner + " or run with the needed rights";
}

}  // namespace

std::string ComPortPath(int portNumber) {
  const char* dir = std::getenv("WUX_COM_DIR");
  if (dir != nullptr && dir[0] != '\0') return std::string(dir) + "/COM" + std::to_string(portNumber);
  return "/dev/ttyS" + std::to_string(static_cast<long long>(portNumber) - 1);
}

std::string PortProblem(int portNumber) {
  const std::string path = ComPortPath(portNumber);
  constexpr const char* NoMotor = "opened, but no motor answered";
  constexpr const char* Held = "held by another program";
  constexpr const char* NotSerial = "not a serial device";
  OpenStep failed = OpenStep::Open;
  const int fd = OpenExclusive(path, failed);
  if (fd < 0) {
    const int err = errno;
    // Refused by the lock, or by TIOCEXCL that a non-root holder set.
    if ((failed == OpenStep::Lock && err == EWOULDBLOCK) || err == EBUSY) {
      return OpenInThisProcess(path) ? NoMotor : Held;
    }
    switch (err) {
      case ENOENT: return "no such device";
      case EACCES:
      case EPERM: return PermissionAdvice(path);
      case EISDIR: return NotSerial;
      default: return std::generic_category().message(err);
    }
  }
  // A serial line is a terminal: the port code reads its settings next.
  termios tio{};
  const bool terminal = tcgetattr(fd, &tio) == 0;
  const int err = errno;
  ::close(fd);
  if (!terminal) return err == ENOTTY ? NotSerial : std::generic_category().message(err);
  return NoMotor;
}

std::unique_ptr<SerialPort> SerialPort::Open(int portNumber) {
  if (TakeSerialFault(SerialFault::Open)) {
    errno = EIO;
    return nullptr;
  }
  OpenStep failed = OpenStep::Open;
  const int fd = OpenExclusive(ComPortPath(portNumber), failed);
  if (fd < 0) return nullptr;
  // TIOCEXCL keeps other (non-root) openers out as well.
  if (isatty(fd)) (void)ioctl(fd, TIOCEXCL);
  // Raw line: no echo, no line editing, no translation; the receiver on.
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    (void)tcsetattr(fd, TCSANOW, &tio);
    TryLowLatency(fd);
  }
  // A freshly opened COM port starts with empty driver queues: bytes left on
  // the line from an earlier, failed exchange must not reach the next one.
  (void)tcflush(fd, TCIOFLUSH);
  return std::unique_ptr<SerialPort>(new SerialPort(std::make_unique<TDevice>(TDevice{fd})));
}

SerialPort::SerialPort(std::unique_ptr<TDevice> device) : device_(std::move(device)) {}

SerialPort::~SerialPort() {
  if (device_->Fd >= 0) {
    if (isatty(device_->Fd)) (void)ioctl(device_->Fd, TIOCNXCL);
    ::close(device_->Fd);
  }
}

intptr_t SerialPort::SystemHandle() const { return device_->Fd; }

bool SerialPort::SetupQueues(uint32_t, uint32_t) { return !TakeSerialFault(SerialFault::SetupQueues); }

bool SerialPort::GetProperties() {
  if (TakeSerialFault(SerialFault::GetProperties)) return false;
  termios tio{};
  return tcgetattr(device_->Fd, &tio) == 0;
}

bool SerialPort::GetLine(LineSettings& line) {
  if (TakeSerialFault(SerialFault::GetLine)) return false;
  termios tio{};
  if (tcgetattr(device_->Fd, &tio) != 0) return false;
  line.BaudRate = CodeToBaud(cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: line.ByteSize = 5; break;
    case CS6: line.ByteSize = 6; break;
    case CS7: line.ByteSize = 7; break;
    default: line.ByteSize = 8; break;
  }
  if ((tio.c_cflag & PARENB) == 0) {
    line.Parity = 0;
  } else if (tio.c_cflag & CMSPAR) {
    line.Parity = (tio.c_cflag & PARODD) ? 3 : 4;
  } else {
    line.Parity = (tio.c_cflag & PARODD) ? 1 : 2;
  }
  if (tio.c_cflag & CSTOPB) {
    line.StopBits = line.ByteSize == 5 ? 1 : 2;
  } else {
    line.StopBits = 0;
  }
  serial_rs485 rs{};
  line.RtsToggle = ioctl(device_->Fd, TIOCGRS485, &rs) == 0 && (rs.flags & SER_RS485_ENABLED) != 0;
  return true;
}

SerialResult SerialPort::SetLine(const LineSettings& line) {
  if (TakeSerialFault(SerialFault::SetLine)) return SerialResult::Failed;
  speed_t speed = B0;
  if (!BaudToCode(line.BaudRate, speed)) return SerialResult::InvalidParameter;
  tcflag_t size = CS8;
  switch (line.ByteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return SerialResult::InvalidParameter;
  }
  // One and a half stop bits exist only with 5 data bits (the UART gives
  // them for "two" there), two stop bits only with more.
  bool twoStop = false;
  switch (line.StopBits) {
    case 0: break;
    case 1:
      if (line.ByteSize != 5) return SerialResult::InvalidParameter;
      twoStop = true;
      break;
    case 2:
      if (line.ByteSize == 5) return SerialResult::InvalidParameter;
      twoStop = true;
      break;
    default: return SerialResult::InvalidParameter;
  }
  if (line.Parity > 4) return SerialResult::InvalidParameter;

  termios tio{};
  if (tcgetattr(device_->Fd, &tio) != 0) return SerialResult::Failed;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  tio.c_cflag |= size | CLOCAL | CREAD;
  if (twoStop) tio.c_cflag |= CSTOPB;
  switch (line.Parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return SerialResult::InvalidParameter;
  if (tcsetattr(device_->Fd, TCSANOW, &tio) != 0) {
    return errno == EINVAL ? SerialResult::InvalidParameter : SerialResult::Failed;
  }
  // Drivers accept the call as long as something changed and silently keep
  // what they cannot do (a pseudo-terminal keeps 8 bits without parity):
  // a setting that did not take is refused.
  termios now{};
  if (tcgetattr(device_->Fd, &now) != 0) return SerialResult::Failed;
  const tcflag_t checked = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  if (cfgetospeed(&now) != speed || (now.c_cflag & checked) != (tio.c_cflag & checked)) {
    return SerialResult::InvalidParameter;
  }
  TryRs485Toggle(device_->Fd, line.RtsToggle);
  return SerialResult::Ok;
}

bool SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
  if (TakeSerialFault(SerialFault::SetTimeouts)) return false;
  timeouts_ = timeouts;
  return true;
}

bool SerialPort::Read(uint8_t* buffer, uint32_t count, uint32_t& got, uint32_t waitLimitMs) {
  got = 0;
  if (TakeSerialFault(SerialFault::Read)) return false;
  if (count == 0) return true;
  const int64_t start = NowMs();
  const int64_t limit = start + waitLimitMs;
  const uint64_t total = static_cast<uint64_t>(timeouts_.ReadTotalTimeoutMultiplier) * count +
                         timeouts_.ReadTotalTimeoutConstant;
  const int64_t totalEnd = total != 0 ? start + static_cast<int64_t>(total) : limit;
  const uint32_t interval = timeouts_.ReadIntervalTimeout;
  // An interval of MAXDWORD without a total: return at once with what is there.
  const bool immediate = interval == 0xFFFFFFFFu && total == 0;
  int64_t lastByte = 0;
  for (;;) {
    int64_t deadline = limit < totalEnd ? limit : totalEnd;
    if (interval != 0 && !immediate && got > 0 && lastByte + interval < deadline) deadline = lastByte + interval;
    pollfd p{device_->Fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, immediate ? 0 : PollWait(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return true;  // time-out: got tells how many came
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    const ssize_t n = ::read(device_->Fd, buffer + got, count - got);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
      lastByte = NowMs();
      if (got == count) return true;
      if (immediate) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 0 && (p.revents & POLLHUP) == 0) continue;
    // An error, or the other side hung up.
    return false;
  }
}

bool SerialPort::Write(const uint8_t* buffer, uint32_t count, uint32_t& written, uint32_t waitLimitMs) {
  written = 0;
  if (TakeSerialFault(SerialFault::Write)) return false;
  if (count == 0) return true;
  const int64_t start = NowMs();
  const uint64_t total = static_cast<uint64_t>(timeouts_.WriteTotalTimeoutMultiplier) * count +
                         timeouts_.WriteTotalTimeoutConstant;
  int64_t deadline = start + waitLimitMs;
  if (total != 0 && start + static_cast<int64_t>(total) < deadline) deadline = start + static_cast<int64_t>(total);
  for (;;) {
    const ssize_t n = ::write(device_->Fd, buffer + written, count - written);
    if (n > 0) {
      written += static_cast<uint32_t>(n);
      if (written == count) return true;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{device_->Fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, PollWait(deadline));
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0) return true;  // time-out: written tells how many went
    if (ready > 0 && (p.revents & (POLLERR | POLLNVAL | POLLHUP))) return false;
  }
}

bool SerialPort::BytesWaiting(uint32_t& count) {
  count = 0;
  if (TakeSerialFault(SerialFault::BytesWaiting)) return false;
  int n = 0;
  if (ioctl(device_->Fd, FIONREAD, &n) != 0) return false;
  count = n > 0 ? static_cast<uint32_t>(n) : 0;
  return true;
}

bool SerialPort::DiscardInput() { return tcflush(device_->Fd, TCIFLUSH) == 0; }

bool SerialPort::Close() {
  if (TakeSerialFault(SerialFault::Close)) return false;
  if (device_->Fd < 0) return true;
  if (isatty(device_->Fd)) (void)ioctl(device_->Fd, TIOCNXCL);
  // The descriptor is released even when close reports an error.
  ::close(device_->Fd);
  device_->Fd = -1;
  return true;
}

}  // namespace platform
