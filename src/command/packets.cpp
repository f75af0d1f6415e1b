#include "command/packets.h"
namespace rasterout {
uint8_t PacketClass(uint8_t) { return 1; }
uint16_t EmitPacket(OutputInstance&, CommandPacket&) { return 0; }
void PrepareCommand(uint8_t, OutputInstance&, CommandPacket&) {}
int FillControlPayload(uint8_t, OutputInstance&, CommandPacket&) { return 0; }
uint16_t EmitControlCommand(OutputInstance&, uint8_t) { return 0; }
uint16_t EmitCommandX(OutputInstance&) { return 0; }
void EmitBandDensityCommands(OutputInstance&) {}
void EmitDotTotalCommand(OutputInstance&) {}
void EmitBlankPage(OutputInstance&) {}
}
