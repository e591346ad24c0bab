/*
 * Turns a caught exception into display text by rethrowing it and sorting it by type, and shows
 * the text unless the error is a silent one.
 */
#include "app/Desktop.h"

#include <new>

#include "platform/Exceptions.h"

namespace varnel {

// The error must not be null, since rethrowing a null exception_ptr is undefined.
bool MessageOfError(std::exception_ptr error, std::string& message) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        // Leaves message untouched; false tells ReportEscapedError to show nothing.
        return false;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        message = SOutOfMemory;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    return true;
}

void ReportEscapedError(IDesktop& desktop, std::exception_ptr error) {
    std::string message;
    if (MessageOfError(error, message)) desktop.ShowTopLevelError(message);
}

}  // namespace varnel
