#include "data/recordcall.h"

#include "base/session.h"
#include "data/datafiles.h"
#include "platform/console.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "recman/btrcall.h"
#include "screen/message.h"
#include "screen/windows.h"

namespace data {

namespace {
int waitDivisor = 1;
void (*waitObserver)() = nullptr;
bool withoutOperator = false;
} // namespace

void RunWithoutOperatorMessages() { withoutOperator = true; }

bool WithoutOperator() { return withoutOperator; }

int16_t CallRecordManager(int16_t operation, char* positionBlock, char* dataBuffer,
                          int32_t& dataLength, char* keyBuffer, uint8_t keyLength, int8_t keyNumber) {
    return recman::BTRCALL(operation, positionBlock, dataBuffer, &dataLength, keyBuffer, keyLength,
                           keyNumber);
}

void ShowLayerMessage(int16_t row, const std::string& text) {
    if (withoutOperator)
        platform::WriteErrorLines(base::SessionSettings.programName, text);
    else
        screen::ShowMessage(row, text);
}

void CloseLayerMessage() {
    if (!withoutOperator) screen::PopWindow();
}

void WaitForOperatorKey() {
    if (!withoutOperator) screen::WaitForKeyPress();
}

void LayerPause(int32_t ms) {
    if (waitObserver) waitObserver();
    platform::PauseMs(ms / waitDivisor);
}

void SetWaitForTests(int divisor, void (*observer)()) {
    waitDivisor = divisor > 0 ? divisor : 1;
    waitObserver = observer;
}

} // namespace data
