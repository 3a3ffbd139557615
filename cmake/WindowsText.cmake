# cmake -DIN=FILE -DOUT=FILE -P WindowsText.cmake: copies a text file with
# Windows line ends (CRLF), as Notepad and the installer's licence page read
# it best; a file that has CRLF already keeps them.
file(READ ${IN} Text)
string(REPLACE "\r\n" "\n" Text "${Text}")
string(REPLACE "\n" "\r\n" Text "${Text}")
file(WRITE ${OUT} "${Text}")
