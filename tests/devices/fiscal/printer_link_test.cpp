// The built-in device on a serial receipt printer behind a pseudo-terminal:
// the bytes the printer gets, and what a printer failure leaves behind.
#include "tests/devices/fiscal/device_fixture.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "simulators/serialdev/serial_device.h"
#include "tests/support/pty_harness.h"

namespace fiscaltest {
namespace {

using namespace std::chrono_literals;

class OnSerialPrinter : public DeviceTest {
protected:
    void StartOnPty() { Start("[Printer]\nPort=COM6\nRts=1\n"); }

    // Stops the terminal's output, as a printer that takes nothing more
    // (out of paper, cover open) holds its line: every write then waits.
    void Stall(bool stopped = true) {
        device->Printer().writeDeadlineMs = 50;
        device->Printer().writeMsPerByte = 0;
        const int fd = ::open(pty.DevicePath().c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::tcflow(fd, stopped ? TCOOFF : TCOON), 0);
        ::close(fd);
    }

    tillant::testing::PtyHarness pty;
    tillant::testing::ScopedEnv com = pty.MapCom(6);
};

TEST_F(OnSerialPrinter, PrinterGetsWhatPrinterTxtWouldHold) {
    tillant::sim::ByteSink printer(pty.FarFd());
    StartOnPty();
    Sale();
    // The printout ends with the next header's cut command.
    ASSERT_TRUE(printer.WaitForTail("\x1b!\x01\x1bi\r\n")) << Render(printer.Received());
    const std::string path = std::string(TILLANT_SOURCE_DIR) + "/tests/devices/fiscal/golden/sale.txt";
    std::ifstream file(path, std::ios::binary);
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(MaskTimes(Render(printer.Received())), golden.str());
}

TEST_F(OnSerialPrinter, CancelAfterAPrinterFailureCountsOnlyTheInterruptedReceipt) {
    StartOnPty();
    NewReceipt();
    AddItem("Kafija", "5.00", "1", 1, 1);
    Stall();
    EXPECT_THROW(device->PrintCheckItems(), ExceptionPrint);
    host->SetPrintFailed(true);   // the key handler saw the error
    Stall(false);

    // The cashier starts over; the next document header cancels first.
    NewReceipt();
    AddItem("Tēja", "3.00", "1", 1, 1);
    device->PrintCheckItems();
    EXPECT_FALSE(host->PrintFailed());
    EXPECT_EQ(device->GetCancelCount(), 1);
    EXPECT_EQ(device->GetCancelSumm().value, 500) << "the interrupted receipt, not the new one";
    Pay(0, 300);
    device->CloseCheck();
    EXPECT_EQ(ModuleRecord().I32(FiscalRecord::CancelCount), 1);
    EXPECT_EQ(ModuleRecord().Amount(FiscalRecord::CancelSumm).value, 500);
    EXPECT_EQ(ModuleRecord().Amount(FiscalRecord::GrandTotal).value, 300);
}

TEST_F(OnSerialPrinter, PrinterFailureBeforeTheCommitStoresNothing) {
    StartOnPty();
    NewReceipt();
    AddItem("Kafija", "5.00", "1", 1, 1);
    device->PrintCheckItems();
    Pay(0, 500);
    Stall();
    EXPECT_THROW(device->CloseCheck(), ExceptionPrint);
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 0);
    EXPECT_EQ(device->Record().DocumentCounter(), 0);
}

}  // namespace
}  // namespace fiscaltest

namespace fiscaltest {
namespace {

TEST_F(OnSerialPrinter, ReceiptCompletedAfterAFailureIsNotCountedAsCancelled) {
    StartOnPty();
    NewReceipt();
    AddItem("Kafija", "5.00", "1", 1, 1);
    device->PrintCheckItems();
    AddItem("Tēja", "3.00", "1", 1, 1);
    Stall();
    EXPECT_THROW(device->PrintCheckItems(), ExceptionPrint);
    host->SetPrintFailed(true);
    Stall(false);
    device->PrintCheckItems();   // the cashier tries again
    Pay(0, 800);
    device->CloseCheck();

    NewReceipt();
    AddItem("Maize", "1.00", "1", 1, 1);
    device->PrintCheckItems();
    EXPECT_EQ(device->GetCancelCount(), 0);
    EXPECT_EQ(device->GetCheckCount(), 1);
}

}  // namespace
}  // namespace fiscaltest
