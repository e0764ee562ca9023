#pragma once
// The main window as data: one row per control, in creation order (which is
// also the z-order: later rows lie on top), read like the window's design.
// form_builder.cpp turns the rows into widgets.
#include <array>
#include <cstdint>
#include <string>

#include <QColor>
#include <QObject>

#include "com_types.h"

class TForm1;
using FormHandler = void (TForm1::*)(QObject* Sender);

enum class ControlKind { Shape, Label, Edit, Button, CheckBox, Memo };

// Settings beyond position, text and font; they combine.
enum ControlSetting : unsigned {
  NoSetting = 0,
  FillBtnFace = 1 << 0,         // shape filled with the button-face colour
  Centred = 1 << 1,             // label text centred horizontally
  ReadOnly = 1 << 2,            // text box the operator cannot edit
  LeftToRightReading = 1 << 3,  // edit field read left to right
  BlackWithLimeText = 1 << 4,   // text box: black background, lime text
};

struct FontSpec {
  int PixelSize;  // 0: the window's font
  bool Bold;
};
inline constexpr FontSpec WindowFont{0, false};

struct ControlRow {
  const char* Member;
  ControlKind Kind;
  int Left, Top, Width, Height;
  const char* Caption;  // UTF-8; "&&" in a button or check box caption shows one "&"
  const char* Hint;     // UTF-8 tool tip; empty for none
  FontSpec Font;
  unsigned Settings;  // ControlSetting flags
  int MaxLength;      // edit fields; 0: no limit
  int Tab;            // tab order; -1: not a tab stop
  FormHandler Handler;
};

extern const std::array<ControlRow, 37> ControlTable;

struct WindowDesign {
  const char* Caption;  // ends with a blank: the port name is appended
  int ClientWidth, ClientHeight;
  QColor Background;
  FontSpec Font;
};
extern const WindowDesign Form1Design;

// ComPort1's property values as designed; Port comes from DesignedPort().
struct PortDesign {
  std::uint32_t Baud;
  std::uint8_t DataBits;
  TParity Parity;
  TStopBit StopBits;
  std::uint32_t WinQSizeIn, WinQSizeOut;
  TReceiveMode ReceiveMode;
  const char* Terminator;
};
extern const PortDesign ComPort1Design;

struct TimerDesign {
  bool Enabled;
  int Interval;  // ms
};
extern const TimerDesign Timer1Design;

// The port designed into the window: the TAVLO_PORT build setting.
std::string DesignedPort();
