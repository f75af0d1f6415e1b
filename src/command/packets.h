// Command packets: the envelope ESC ( z, L, packetId, class, letter and
// payload, and the control commands of a page.
#ifndef RASTEROUT_COMMAND_PACKETS_H
#define RASTEROUT_COMMAND_PACKETS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Bytes of the envelope in front of the payload (ESC ( z, L, identifier,
// class, letter); a packet is this plus its payload, L + 5 bytes.
constexpr int32_t kPacketHeaderBytes = 9;

// Class byte of a command letter.
uint8_t PacketClass(uint8_t letter);

// Frames the prepared packet into the current chunk (whole, never split):
// the room rule with k = L + 5, then the envelope and the L - 4 payload
// bytes. StatusOk, or StatusNoMemory when no chunk with room can be obtained (nothing
// written, currentChunk unchanged).
uint16_t EmitPacket(OutputInstance& inst, CommandPacket& packet);

// Sets letter, L and payload of a control command (H, N, m, n, and the
// letters FillControlPayload knows). m and n apply the feed adjustment to
// pendingFeed itself, then carry it.
void PrepareCommand(uint8_t letter, OutputInstance& inst, CommandPacket& packet);

// The feed adjustment of m and n: with mediaClass 6 and qualityClass 2,
// pendingFeed moves by one unit against the print direction (-1 when
// printDirection is 0, else +1). PrepareCommand applies it once per m/n.
void AdjustPendingFeed(OutputInstance& inst);

// An m or n packet carrying `feed` as it stands (no adjustment): low byte
// the remainder, high byte the quotient of feed / 256 (truncated), then 0.
void PrepareFeedCommand(uint8_t letter, int32_t feed, CommandPacket& packet);

// Payloads of a, b, d, f, h and r; returns the payload length (0 for any
// other letter).
int FillControlPayload(uint8_t letter, OutputInstance& inst, CommandPacket& packet);

// Prepares and writes one control command; a failure is remembered in the
// instance's callStatus and also returned.
uint16_t EmitControlCommand(OutputInstance& inst, uint8_t letter);

// The x command of the page start (edgeFlags bit 2); a failure is
// remembered in callStatus and also returned.
uint16_t EmitCommandX(OutputInstance& inst);

// The l commands at the end of a printed page (bandDensityReport).
void EmitBandDensityCommands(OutputInstance& inst);

// The v command at the end of a printed borderless page.
void EmitDotTotalCommand(OutputInstance& inst);

// The blank-page sequence of OutputFlush: H, (a, d when qualityClass 0),
// h, b, r, f, m, N.
void EmitBlankPage(OutputInstance& inst);

}  // namespace rasterout

#endif
