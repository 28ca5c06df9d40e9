#pragma once
// The 65 exports of the communication library, for binding them all by name:
// X(name) once per export, in the order of Wux_Com_control.h.
#define WUX_COM_EXPORTS(X)                                                                   \
  X(GetDLLVersion) X(SetDllPath) X(ConfigureProfibus) X(Configure) X(ConfigureSerial)        \
  X(PortConfigure) X(PortConfigureExtended) X(ChangePort) X(SetAddress)                      \
  X(SetMotorTypeSelection) X(SetModuleTypeSelection) X(setCacheStatus) X(OpenPort)           \
  X(ClosePort) X(CloseAll)                                                                   \
  X(WriteRegister16) X(WriteRegister) X(PutRegister16) X(PutRegister) X(GetRegister16)       \
  X(GetRegister) X(ReadRegister16) X(ReadRegister)                                           \
  X(WriteNetXRegister) X(ReadNetXRegister) X(PutNetXRegister) X(GetNetXRegister)             \
  X(cmd_entersafemode) X(cmd_exitsafemode) X(cmd_set_defaults) X(cmd_write_flash)            \
  X(cmd_reset) X(Put_ePLC) X(Put_ePLC_cmd) X(Get_FlashDataBlocks) X(GetModuleInfo)           \
  X(GetProfiData)                                                                            \
  X(WriteRegisterModBus) X(WriteRegisterModBusSiemens) X(ReadRegisterModBus)                 \
  X(ReadRegisterModBusSiemens) X(ReadRegisterModBusTCP) X(WriteRegisterModBusTCP)            \
  X(GetDataBlocks)                                                                           \
  X(OpenProfiConnection) X(CloseProfiConnection) X(ReadProfiBusData) X(WriteProfiBusData)    \
  X(ReadProfiBusRegister) X(WriteProfiBusRegister)                                           \
  X(EnterATMode) X(ExitPassThrough) X(SaveATReset) X(IolinkMasterWakeUp)                      \
  X(ConfigureEthernet) X(ConfigureEthernetExtended) X(ConfigureModbusTCP)                    \
  X(ReadRegisterAdrModBusTCP) X(WriteRegisterAdrModBusTCP) X(SendAT) X(GetAT)                \
  X(GetATStatus) X(GetAPStatus) X(GetWifiScan) X(scan_network)
