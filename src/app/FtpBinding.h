// The FTP library's binding: the session gets DOFTP (linked, so the program
// does not start without libQuvFTP.so) and a way to the open FTP dialog's
// Script methods, found by the dialog's object name.
#pragma once

namespace quv {

class TSession;
void BindFtpLibrary(TSession& session);

}  // namespace quv
