/*
 * Checks the conversion between a Windows-style device control block and a termios line
 * description in both directions. DcbToTermLine validates a block and translates its baud, size,
 * parity, stop bits and flag fields. TermLineToDcb rebuilds a block and takes from its second
 * argument whatever termios cannot hold. The tests cover where the flag fields sit, the
 * combinations the converter rejects, how parity and flow map, and what a round trip keeps.
 */
#include <gtest/gtest.h>

#include "serial/Dcb.h"

using namespace quv;

namespace {
// Builds a block with only the fields these tests vary. Flags default to 0x1011, which the flow
// table below labels as no flow control.
TDCB Dcb(uint32_t baud, uint8_t size, uint8_t parity, uint8_t stop, uint32_t flags = 0x1011) {
  TDCB d;
  d.BaudRate = baud;
  d.ByteSize = size;
  d.Parity = parity;
  d.StopBits = stop;
  d.Flags = flags;
  return d;
}
}  // namespace

// The DTR and RTS control fields are packed into Flags. Setting RTS to enable after toggle must
// clear the bits toggle set, so 0x3020 drops to 0x1020 while the DTR bits stay as they were.
TEST(Dcb, FlagFieldsSitAtTheirBits) {
  TDCB d;
  d.Flags = 0;
  d.SetDtrControl(DTR_CONTROL_HANDSHAKE);
  EXPECT_EQ(d.Flags, 0x20u);
  d.SetRtsControl(RTS_CONTROL_TOGGLE);
  EXPECT_EQ(d.Flags, 0x3020u);
  d.SetRtsControl(RTS_CONTROL_ENABLE);
  EXPECT_EQ(d.Flags, 0x1020u);
  EXPECT_EQ(d.DtrControl(), DTR_CONTROL_HANDSHAKE);
  EXPECT_EQ(d.RtsControl(), RTS_CONTROL_ENABLE);
}

TEST(Dcb, WhatADriverRefuses) {
  const TDCB refused[] = {
      Dcb(0, 8, NOPARITY, ONESTOPBIT),      Dcb(9600, 4, NOPARITY, ONESTOPBIT),  Dcb(9600, 9, NOPARITY, ONESTOPBIT),
      Dcb(9600, 8, 5, ONESTOPBIT),          Dcb(9600, 8, NOPARITY, 3),           Dcb(9600, 8, NOPARITY, ONE5STOPBITS),
      Dcb(9600, 6, NOPARITY, ONE5STOPBITS), Dcb(9600, 5, NOPARITY, TWOSTOPBITS),
  };
  // Each rejected combination must return 87 and leave the output line unchanged. The Speed preset
  // to 1234 would show any partial write.
  for (const TDCB& d : refused) {
    TTermLine line;
    line.Speed = 1234;
    EXPECT_EQ(DcbToTermLine(d, line), 87u) << d.BaudRate << " " << int(d.ByteSize) << " " << int(d.StopBits);
    EXPECT_EQ(line.Speed, 1234u);  // untouched
  }
  TTermLine line;
  // 1.5 stop bits is accepted with 5 data bits and comes out as TwoStopBits, since a termios line
  // has only one or two stop bits.
  EXPECT_EQ(DcbToTermLine(Dcb(110, 5, NOPARITY, ONE5STOPBITS), line), 0u);
  EXPECT_TRUE(line.TwoStopBits);
  // Seven data bits with two stop bits pass, and a non-standard rate such as 14400 is kept
  // exactly.
  EXPECT_EQ(DcbToTermLine(Dcb(14400, 7, NOPARITY, TWOSTOPBITS), line), 0u);
  EXPECT_EQ(line.Speed, 14400u);
}

TEST(Dcb, ParityAndFlowBecomeTermiosBits) {
  struct Case {
    uint8_t Parity;
    bool Enable, Odd, Stick;
  };
  const Case parities[] = {{NOPARITY, false, false, false},
                           {ODDPARITY, true, true, false},
                           {EVENPARITY, true, false, false},
                           {MARKPARITY, true, true, true},
                           {SPACEPARITY, true, false, true}};
  for (const Case& c : parities) {
    TTermLine t;
    // With flags 0x1013 the line must report InputParityCheck for every parity, including none.
    ASSERT_EQ(DcbToTermLine(Dcb(9600, 7, c.Parity, ONESTOPBIT, 0x1013), t), 0u);
    EXPECT_EQ(t.ParityEnable, c.Enable) << int(c.Parity);
    EXPECT_EQ(t.ParityOdd, c.Odd) << int(c.Parity);
    EXPECT_EQ(t.ParityStick, c.Stick) << int(c.Parity);
    EXPECT_TRUE(t.InputParityCheck);
    // And back.
    EXPECT_EQ(TermLineToDcb(t, TDCB{}).Parity, c.Parity);
  }

  struct Flow {
    uint32_t Flags;
    bool Hardware, XonOut, XonIn, DtrOn, RtsOn, DsrFlow;
  };
  const Flow flows[] = {
      {0x1011, false, false, false, true, true, false},    // none
      {0x2005, true, false, false, false, true, false},    // RTS/CTS
      {0x0029, false, false, false, true, false, true},    // DTR/DSR
      {0x1311, false, true, true, true, true, false},      // XON/XOFF
      {0x0001, false, false, false, false, false, false},  // lines off
  };
  for (const Flow& f : flows) {
    TTermLine t;
    // Each flag word is converted on its own and six line fields are compared with its row;
    // std::hex prints the word in hex on a failure.
    ASSERT_EQ(DcbToTermLine(Dcb(9600, 8, NOPARITY, ONESTOPBIT, f.Flags), t), 0u);
    EXPECT_EQ(t.HardwareFlow, f.Hardware) << std::hex << f.Flags;
    EXPECT_EQ(t.XonOutput, f.XonOut) << std::hex << f.Flags;
    EXPECT_EQ(t.XonInput, f.XonIn) << std::hex << f.Flags;
    EXPECT_EQ(t.DtrOn, f.DtrOn) << std::hex << f.Flags;
    EXPECT_EQ(t.RtsOn, f.RtsOn) << std::hex << f.Flags;
    EXPECT_EQ(t.DsrOutputFlow, f.DsrFlow) << std::hex << f.Flags;
  }
}

TEST(Dcb, ReadBackKeepsWhatTermiosCannotHold) {
  // Flags 0x1311 plus two extra bits; the line must then show StripNull and DsrSensitivity, so
  // these bits carry them across.
  TDCB written = Dcb(57600, 5, SPACEPARITY, ONE5STOPBITS, 0x1311 | 0x800 | 0x40);
  written.XonLim = 1024;
  written.EvtChar = '\n';
  written.XonChar = 1;
  TTermLine t;
  ASSERT_EQ(DcbToTermLine(written, t), 0u);
  EXPECT_EQ(t.StartChar, 1);
  EXPECT_TRUE(t.StripNull);
  EXPECT_TRUE(t.DsrSensitivity);
  // The written block is the base, so fields with no termios counterpart (XonLim, EvtChar) come
  // back from it. Baud, size, stop bits, parity and flags must be rebuilt identically from the
  // line.
  TDCB back = TermLineToDcb(t, written);
  EXPECT_EQ(back.BaudRate, 57600u);
  EXPECT_EQ(back.ByteSize, 5);
  EXPECT_EQ(back.StopBits, ONE5STOPBITS);
  EXPECT_EQ(back.Parity, SPACEPARITY);
  EXPECT_EQ(back.Flags, written.Flags);
  EXPECT_EQ(back.XonLim, 1024);
  EXPECT_EQ(back.EvtChar, '\n');
  EXPECT_EQ(back.XonChar, 1);

  // Hardware flow switched off on the line ends RTS handshake in the block.
  TDCB cts = Dcb(9600, 8, NOPARITY, TWOSTOPBITS, 0x2005);
  ASSERT_EQ(DcbToTermLine(cts, t), 0u);
  t.HardwareFlow = false;
  // Starting from the RTS/CTS block 0x2005, clearing HardwareFlow yields 0x1001. Setting it again
  // on a 0x1001 base gives back 0x2005, so these bits are rewritten in both directions.
  EXPECT_EQ(TermLineToDcb(t, cts).Flags, 0x1001u);
  t.HardwareFlow = true;
  EXPECT_EQ(TermLineToDcb(t, Dcb(9600, 8, NOPARITY, TWOSTOPBITS, 0x1001)).Flags, 0x2005u);
}
