#pragma once
// An independent Modbus RTU peer: a libmodbus server on a serial line,
// answering one slave number from its own holding-register table, on a
// thread of its own.
#ifdef WUX_HAVE_LIBMODBUS
#include <modbus/modbus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace modbustest {

class LibmodbusRtuServer {
 public:
  LibmodbusRtuServer(const std::string& device, int baud, int slave, int words);
  ~LibmodbusRtuServer();
  LibmodbusRtuServer(const LibmodbusRtuServer&) = delete;
  LibmodbusRtuServer& operator=(const LibmodbusRtuServer&) = delete;

  // Empty when it serves, else why not.
  const std::string& Error() const { return error_; }
  uint16_t Word(int address);
  void SetWord(int address, uint16_t value);

 private:
  void Run();

  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* map_ = nullptr;
  std::mutex mutex_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::string error_;
};

}  // namespace modbustest
#endif
