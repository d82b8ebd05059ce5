#pragma once
// State shared by the files of the connection (connection, reader, write
// path). Not for other units: they use machine/connection/HidConnection.h.

#include <memory>
#include <mutex>
#include <string>

#include "machine/connection/HidConnection.h"
#include "platform/HidBackend.h"
#include "platform/Sync.h"

class THIDRead;

struct THidConnectionState
{
    // Guards the device handles, their paths and the lost flag, and orders
    // the closing of the devices against every thread that takes a handle.
    TLock ConnectionLock;  // see the lock table in platform/Sync.h
    std::shared_ptr<THidDevice> WriteDevice;  // the same object as ReadDevice on a one-interface board
    std::shared_ptr<THidDevice> ReadDevice;
    std::string WritePath;
    std::string ReadPath;
    bool ConnectionLost = false;  // the reader's read failed; cleared by the next disconnection
    // The board whose driver refused it, by its ids and interface paths: it is
    // not tried again (nor the refusal logged again) until it is unplugged.
    std::string RefusedKey;
    std::string RefusedWritePath;
    std::string RefusedReadPath;

    // Held for the duration of each write to the board.
    TLock WriteLock;  // see the lock table in platform/Sync.h

    // Guards the reader singleton.
    TLock ReaderLock;  // see the lock table in platform/Sync.h
    std::shared_ptr<THIDRead> Reader;
};

// Created on first use and never destroyed: the reader thread and the devices
// are left to the end of the process, and may outlive static destruction.
THidConnectionState& HidState();

// The open read / write device while HidConnected is set, else null. The
// caller's reference keeps the device open for as long as it uses it.
std::shared_ptr<THidDevice> TakeHidReadDevice();
std::shared_ptr<THidDevice> TakeHidWriteDevice();

// The reader's read on this device failed: unless the connection has already
// moved on to other devices, HidConnected clears and "Connection terminated."
// is logged. The devices stay referenced until the next disconnection.
void MarkHidConnectionLost(const std::shared_ptr<THidDevice>& device);
