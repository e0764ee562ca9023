#include "control_table.h"

#include <array>

#include "main_window.h"
#include "theme.h"

using K = ControlKind;
using F = TForm1;

namespace {

// clang-format off
const auto kControlRows = std::to_array<ControlRow>({
//  Member       Kind        Left Top  W    H    Caption / Text     Hint                                      Font         Settings                     Max Tab Handler
  {"Shape4",    K::Shape,    8,   136, 289, 26,  "",                "",                                       kWindowFont,  FillBtnFace,                 0, -1, nullptr},
  {"Shape2",    K::Shape,    8,   168, 289, 26,  "",                "",                                       kWindowFont,  FillBtnFace,                 0, -1, nullptr},
  {"Label1",    K::Label,    88,  171, 41,  20,  "0",               "STATUS BYTE",                            {19, true},  NoSetting,                   0, -1, nullptr},
  {"Label2",    K::Label,    192, 171, 97,  20,  "0",               "Nombre de pistes",                       {16, true},  Centred,                     0, -1, nullptr},
  {"Label5",    K::Label,    88,  139, 153, 20,  "",                "",                                       {19, true},  NoSetting,                   0, -1, nullptr},
  {"Label6",    K::Label,    128, 171, 65,  20,  "-",               "",                                       {16, true},  Centred,                     0, -1, nullptr},
  {"Shape1",    K::Shape,    312, 8,   129, 153, "",                "",                                       kWindowFont,  FillBtnFace,                 0, -1, nullptr},
  {"Shape3",    K::Shape,    8,   104, 289, 26,  "",                "",                                       kWindowFont,  FillBtnFace,                 0, -1, nullptr},
  {"Label4",    K::Label,    88,  107, 105, 20,  "0",               "",                                       {19, true},  NoSetting,                   0, -1, nullptr},
  {"Shape5",    K::Shape,    224, 48,  34,  2,   "",                "",                                       kWindowFont,  NoSetting,                   0, -1, nullptr},
  {"Shape6",    K::Shape,    224, 88,  34,  2,   "",                "",                                       kWindowFont,  NoSetting,                   0, -1, nullptr},
  {"Shape7",    K::Shape,    256, 84,  2,   5,   "",                "",                                       kWindowFont,  NoSetting,                   0, -1, nullptr},
  {"Shape8",    K::Shape,    256, 50,  2,   5,   "",                "",                                       kWindowFont,  NoSetting,                   0, -1, nullptr},
  {"Button1",   K::Button,   8,   8,   73,  25,  "PLAY",            "",                                       kWindowFont,  NoSetting,                   0,  0, &F::Button1Click},
  {"Button4",   K::Button,   80,  8,   73,  25,  "STOP",            "",                                       kWindowFont,  NoSetting,                   0,  1, &F::Button4Click},
  {"Edit1",     K::Edit,     232, 56,  49,  25,  "1",               "numéro de la piste à atteindre",         {19, true},  NoSetting,                   3,  2, nullptr},
  {"Button5",   K::Button,   152, 40,  73,  25,  "GO",              "se positionne sur la piste N",           kWindowFont,  NoSetting,                   0,  3, &F::Button5Click},
  {"Button2",   K::Button,   152, 8,   73,  25,  "PAUSE",           "",                                       kWindowFont,  NoSetting,                   0,  4, &F::Button2Click},
  {"Button3",   K::Button,   8,   40,  73,  25,  "set VOL",         "ajuste le volume (commande 86)",         kWindowFont,  NoSetting,                   0,  5, &F::Button3Click},
  {"Edit2",     K::Edit,     88,  39,  49,  25,  "1",               "volume (0-127)",                         {19, true},  NoSetting,                   0,  6, nullptr},
  {"Button6",   K::Button,   9,   169, 72,  24,  "get STAT",        "demande STATUS BYTE (commande 83)",      kWindowFont,  NoSetting,                   0,  7, &F::Button6Click},
  {"Button7",   K::Button,   8,   136, 73,  25,  "get NAME",        "demande le nom de la piste",             kWindowFont,  NoSetting,                   0,  8, &F::Button7Click},
  {"Button8",   K::Button,   8,   104, 73,  25,  "get TIME",        "demande la durée restante",              kWindowFont,  NoSetting,                   0,  9, &F::Button8Click},
  {"Button10",  K::Button,   224, 8,   73,  25,  "ZAP",             "joue la piste suivante",                 kWindowFont,  NoSetting,                   0, 10, &F::Button10Click},
  {"Button9",   K::Button,   320, 17,  65,  24,  "set MODE",        "modifie MODE BYTE (commande 77)",        kWindowFont,  NoSetting,                   0, 11, &F::Button9Click},
  {"Edit3",     K::Edit,     392, 15,  41,  24,  "0",               "valeur de MODE BYTE",                    {19, true},  LeftToRightReading,          0, 12, nullptr},
  {"CheckBox1", K::CheckBox, 328, 48,  73,  17,  "continue",        "",                                       kWindowFont,  NoSetting,                   0, 13, &F::CheckBox1Click},
  {"CheckBox2", K::CheckBox, 328, 64,  65,  17,  "loop",            "",                                       kWindowFont,  NoSetting,                   0, 14, &F::CheckBox2Click},
  {"CheckBox3", K::CheckBox, 328, 80,  89,  17,  "vol local lock",  "",                                       kWindowFont,  NoSetting,                   0, 15, &F::CheckBox3Click},
  {"CheckBox4", K::CheckBox, 328, 96,  89,  17,  "trig local lock", "",                                       kWindowFont,  NoSetting,                   0, 16, &F::CheckBox4Click},
  {"CheckBox5", K::CheckBox, 328, 112, 81,  17,  "led",             "",                                       kWindowFont,  NoSetting,                   0, 17, &F::CheckBox5Click},
  {"Button11",  K::Button,   312, 170, 65,  25,  "ALL infos",       "status, name et time",                   kWindowFont,  NoSetting,                   0, 18, &F::Button11Click},
  {"Memo1",     K::Memo,     8,   208, 433, 57,  "",                "",                                       {16, false}, ReadOnly | BlackWithLimeText, 0, 19, nullptr},
  {"Button12",  K::Button,   152, 72,  73,  25,  "GO && PLAY",      "se positionne et démarre la piste N",    kWindowFont,  NoSetting,                   0, 20, &F::Button12Click},
  {"Button13",  K::Button,   8,   72,  73,  25,  "set START",       "défini la piste de démarrage",           kWindowFont,  NoSetting,                   0, 21, &F::Button13Click},
  {"Button14",  K::Button,   384, 170, 57,  25,  "RESET",           "software reset",                         kWindowFont,  NoSetting,                   0, 22, &F::Button14Click},
  {"CheckBox6", K::CheckBox, 328, 128, 81,  17,  "sorted",          "",                                       kWindowFont,  NoSetting,                   0, 23, &F::CheckBox6Click},
});
// clang-format on

}  // namespace

const std::span<const ControlRow> kControlTable{kControlRows};

const WindowDesign kForm1Design{"Tavlo PC Link Orvandel ", 451, 275, theme::clInactiveCaption, {11, false}};

const PortDesign kComPort1Design{9600, 8, ptNONE, sbONE, 8192, 8192, rmRAW, "#13#10"};

const TimerDesign kTimer1Design{false, 250};
