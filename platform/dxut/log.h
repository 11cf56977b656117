// The framework's log items: one named item for each thing it refuses or
// cannot do, with the HRESULT the call returns for it (platform/base/log_book.h
// says how they are reported). Quiet here: the failures the framework
// announces in its own words (the exit-code messages), a program that declines
// the settings offered, and a media file the search did not find, which the
// caller reports through the trace with its call text.
#pragma once

#include "platform/base/log_book.h"
#include "platform/dxut/dxut.h"

namespace lensora::dxut {

// clang-format off
#define LENSORA_DXUT_LOG_ITEMS(X) \
    X(NULL_ARGUMENT,          E_INVALIDARG,                  Error, "a pointer argument the call needs is null, or a name or buffer is empty") \
    X(BUFFER_TOO_SMALL,       STRSAFE_E_INSUFFICIENT_BUFFER, Error, "the destination buffer is too small for the path") \
    X(NULL_DEVICE,            D3DERR_INVALIDCALL,            Error, "no device was given") \
    X(NO_RESOURCE_MANAGER,    D3DERR_INVALIDCALL,            Error, "no dialog resource manager (Init), or one without a device (OnCreateDevice)") \
    X(BAD_ARGUMENT,           D3DERR_INVALIDCALL,            Error, "an argument outside what the call takes") \
    X(NOT_INITIALISED,        E_FAIL,                        Error, "called before DXUTInit and DXUTCreateWindow, or after the window closed") \
    X(NO_DEVICE,              E_FAIL,                        Error, "there is no device now") \
    X(NO_DIALOG_FONT,         E_FAIL,                        Error, "the dialogs' font has no glyph atlas") \
    X(MEDIA_NOT_FOUND,        DXUTERR_MEDIANOTFOUND,         Quiet, "no media file of this name where the media search looks") \
    X(NO_DIRECT3D,            DXUTERR_NODIRECT3D,            Quiet, "Direct3D could not start") \
    X(INCORRECT_VERSION,      DXUTERR_INCORRECTVERSION,      Quiet, "the SDL library is older than the framework needs") \
    X(NO_WINDOW,              E_FAIL,                        Quiet, "the window could not be made") \
    X(NO_COMPATIBLE_DEVICES,  DXUTERR_NOCOMPATIBLEDEVICES,   Quiet, "no device configuration passes the checks") \
    X(SETTINGS_DECLINED,      E_ABORT,                       Quiet, "the program declined the device settings, or the reference-device warning") \
    X(CREATING_DEVICE_FAILED, DXUTERR_CREATINGDEVICE,        Quiet, "the device could not be made") \
    X(RESETTING_DEVICE_FAILED, DXUTERR_RESETTINGDEVICE,      Quiet, "the device could not be reset") \
    X(ENDED_BEFORE,           E_FAIL,                        Quiet, "the framework ended the run before, and said why")
// clang-format on

enum class LogItem : unsigned { LENSORA_DXUT_LOG_ITEMS(LENSORA_LOG_ITEM_ID) COUNT };

using log::LogItemCount;
using log::LogItemName;
using log::LogItemResult;
using log::Report;
using log::ResetLogItems;

}  // namespace lensora::dxut
