#pragma once
// The main window as data: one row per control, in creation order (which is
// also the z-order: later rows lie on top), read like the window's design.
// form_builder.cpp turns the rows into widgets.
#include <cstdint>
#include <span>
#include <string>

#include <QColor>
#include <QObject>

#include "com_types.h"

class TForm1;
using FormHandler = void (TForm1::*)(QObject* Sender);

enum class ControlKind : std::uint8_t { Shape, Label, Edit, Button, CheckBox, Memo };

// Settings beyond position, text and font; they combine.
enum ControlSetting : std::uint8_t {
  NoSetting = 0,
  FillBtnFace = 1 << 0,         // shape filled with the button-face colour
  Centred = 1 << 1,             // label text centred horizontally
  ReadOnly = 1 << 2,            // text box the operator cannot edit
  LeftToRightReading = 1 << 3,  // edit field read left to right
  BlackWithLimeText = 1 << 4,   // text box: black background, lime text
};

struct FontSpec {
  int pixelSize;  // 0: the window's font
  bool bold;
};
inline constexpr FontSpec kWindowFont{0, false};

struct ControlRow {
  const char* member;
  ControlKind kind;
  int left, top, width, height;
  const char* caption;  // UTF-8; "&&" in a button or check box caption shows one "&"
  const char* hint;     // UTF-8 tool tip; empty for none
  FontSpec font;
  unsigned settings;  // ControlSetting flags
  int maxLength;      // edit fields; 0: no limit
  int tab;            // tab order; -1: not a tab stop
  FormHandler handler;
};

// Every control, in creation order; the rows themselves set the count.
extern const std::span<const ControlRow> kControlTable;

struct WindowDesign {
  const char* caption;  // ends with a blank: the port name is appended
  int clientWidth, clientHeight;
  QColor background;
  FontSpec font;
};
extern const WindowDesign kForm1Design;

// ComPort1's property values as designed; Port comes from designedPort().
struct PortDesign {
  std::uint32_t baud;
  std::uint8_t dataBits;
  TParity parity;
  TStopBit stopBits;
  std::uint32_t winQSizeIn, winQSizeOut;
  TReceiveMode receiveMode;
  const char* terminator;
};
extern const PortDesign kComPort1Design;

struct TimerDesign {
  bool enabled;
  int interval;  // ms
};
extern const TimerDesign kTimer1Design;

// The port designed into the window: the TAVLO_PORT build setting.
std::string designedPort();
