#include "phone/serial_port.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>

namespace quillon {

SerialPort::SerialPort(const std::string& device, int baudRate) : port_(std::make_unique<QSerialPort>()) {
    port_->setPortName(QString::fromStdString(device));
    auto fail = [this](PortError e) {
        error_ = e;
        errorText_ = port_->errorString().toStdString();
        failed_ = true;
    };
    if (!port_->open(QIODevice::ReadWrite)) {
        permissionDenied_ = port_->error() == QSerialPort::PermissionError;
        fail(PortError::kCannotOpen);
        return;
    }
    if (!port_->setBaudRate(baudRate) || !port_->setDataBits(QSerialPort::Data8) ||
        !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop)) {
        fail(PortError::kLineSettings);
        port_->close();
        return;
    }
    if (!port_->clear(QSerialPort::AllDirections)) {
        fail(PortError::kPurge);
        port_->close();
    }
}

SerialPort::~SerialPort() {
    if (port_->isOpen()) port_->close();
}

bool SerialPort::Write(ByteView bytes) {
    if (failed_) return false;
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    qint64 done = 0;
    while (done < static_cast<qint64>(bytes.size())) {
        qint64 n = port_->write(data + done, static_cast<qint64>(bytes.size()) - done);
        if (n < 0) break;
        done += n;
    }
    // Without an event loop (the command line) the bytes leave only while we wait for them to.
    while (port_->bytesToWrite() > 0)
        if (!port_->waitForBytesWritten(1000)) break;
    if (done == static_cast<qint64>(bytes.size())) return true;
    if (error_ == PortError::kNone) {
        error_ = PortError::kWrite;
        errorText_ = port_->errorString().toStdString();
    }
    return false;
}

bool SerialPort::Read(int ms, Bytes& out) {
    if (failed_ || !port_->isOpen()) return false;
    if (port_->bytesAvailable() == 0 && ms > 0) port_->waitForReadyRead(ms);
    // A device that went away shows as a resource error; no byte can come any more.
    if (port_->error() == QSerialPort::ResourceError) {
        failed_ = true;
        return false;
    }
    if (ms == 0) port_->waitForReadyRead(0);
    const QByteArray got = port_->readAll();
    out.insert(out.end(), got.begin(), got.end());
    return true;
}

std::vector<PortInfo> ListSerialPorts() {
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        ports.push_back({p.portName().toStdString(), p.systemLocation().toStdString()});
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
    return ports;
}

}  // namespace quillon
