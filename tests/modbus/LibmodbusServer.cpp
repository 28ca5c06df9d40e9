/*
 * Serves one slave number's holding registers over Modbus RTU with libmodbus, on a background
 * thread. The constructor starts Run only after every setup step succeeds; otherwise Error() holds
 * the reason and no thread runs. Run answers each request under mutex_, the lock that Word and
 * SetWord also take, so a test's reads and writes never interleave with a reply. The destructor
 * stops the loop and joins the thread before it frees the context and the table.
 */
#include "tests/modbus/LibmodbusServer.h"

#ifdef WUX_HAVE_LIBMODBUS
#include <cerrno>
#include <vector>

namespace modbustest {

LibmodbusRtuServer::LibmodbusRtuServer(const std::string& device, int baud, int slave, int words) {
  ctx_ = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
  if (ctx_ == nullptr) {
    error_ = "modbus_new_rtu failed";
    return;
  }
  // Only holding registers are allocated, `words` of them; every address given to Word or SetWord
  // must stay below `words`.
  map_ = modbus_mapping_new(0, 0, words, 0);
  // errno still holds the failing call's error, which becomes the reason.
  if (map_ == nullptr || modbus_set_slave(ctx_, slave) != 0 || modbus_connect(ctx_) != 0) {
    error_ = std::string("libmodbus: ") + modbus_strerror(errno);
    return;
  }
  // modbus_receive comes back at least this often, to see the stop request.
  modbus_set_indication_timeout(ctx_, 0, 100000);
  // Set before the thread starts so that Run does not leave its loop at once.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

LibmodbusRtuServer::~LibmodbusRtuServer() {
  // Run sees this within one indication timeout (100 ms), so the join below returns.
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (ctx_ != nullptr) {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  if (map_ != nullptr) modbus_mapping_free(map_);
}

void LibmodbusRtuServer::Run() {
  std::vector<uint8_t> query(MODBUS_RTU_MAX_ADU_LENGTH);
  while (running_) {
    // A positive rc is the request length. ETIMEDOUT only means the quiet period ended, and the
    // loop goes back to check running_.
    const int rc = modbus_receive(ctx_, query.data());
    if (rc > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      modbus_reply(ctx_, query.data(), rc, map_);
    } else if (rc < 0 && errno != ETIMEDOUT) {
      modbus_flush(ctx_);  // a broken frame: start over with the next one
    }
  }
}

uint16_t LibmodbusRtuServer::Word(int address) {
  std::lock_guard<std::mutex> lock(mutex_);
  return map_->tab_registers[address];
}

void LibmodbusRtuServer::SetWord(int address, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  map_->tab_registers[address] = value;
}

}  // namespace modbustest
#endif
