/*
 * Runs the console against a simulated machine and checks what reaches the serial ports, the text
 * screen and the CRT controller. Options on the command line steer con_setup, which programs a
 * port before con_write_text sends to it; other tests set up the serial port or the screen
 * directly. A fatal text goes out through the same console and then halts, so it is called inside
 * the machine's run, which returns the outcome.
 */
#include "core/console.h"

#include <gmock/gmock.h>

#include "core/fatal.h"
#include "core/serial.h"
#include "core/vga.h"
#include "sim/machine.h"

namespace boot {
namespace {

// The divisor is 115200 over the rate, so the default of 9600 gives 12 and 300 gives 384. Port 0
// in a case means that no port is set up. The last earlyprintk wins and goes before console=uart.
// An unknown ttyS number falls back to 0x3f8. A console=uart option without a rate keeps a divisor
// already in the port, here 6, and takes the default if that is 0.
TEST(console, options_choose_the_port_and_the_rate) {
  const struct {
    const char* line;
    uint16_t port, divisor;
    uint16_t divisor_before = 0;
  } cases[] = {
      {"earlyprintk=serial,ttyS1,115200", 0x2f8, 1},
      {"earlyprintk=ttyS0", 0x3f8, 12},
      {"earlyprintk=ttyS", 0x3f8, 12},
      {"earlyprintk=,ttyS7,300", 0x3f8, 384},
      {"earlyprintk=serial,0x2e8,38400", 0x2e8, 3},
      {"earlyprintk=serial,0x0,38400", 0x3f8, 12},
      {"earlyprintk=serial,57600", 0x3f8, 2},
      {"earlyprintk=ttyS0 earlyprintk=ttyS1 console=uart,io,0x3e8", 0x2f8, 12},
      {"earlyprintk=vga console=uart8250,io,1016,115200n8", 0x3f8, 1},
      {"console=uart,io,0x2f8", 0x2f8, 6, 6},
      {"console=uart,io,0x2f8", 0x2f8, 12, 0},
      {"console=ttyS0,115200", 0, 0},
      {"console=uart,io,0", 0, 0},
      // Each rate has a divisor that an 8250 can take.
      {"earlyprintk=ttyS0,230400", 0x3f8, 1},
      {"earlyprintk=ttyS0,115201", 0x3f8, 1},
      {"console=uart,io,0x3f8,921600", 0x3f8, 1},
      {"earlyprintk=ttyS0,0xffffffff", 0x3f8, 1},
      {"earlyprintk=ttyS0,1", 0x3f8, 0xffff},
  };
  for (const auto& [line, port, divisor, divisor_before] : cases) {
    SCOPED_TRACE(line);
    sim::machine pc;
    pc.set_command_line(line);
    if (port) pc.uarts[port].divisor = divisor_before;
    con_setup();
    con_write_text("a\n");
    for (const auto& [base, uart] : pc.uarts) {
      const bool chosen = base == port;
      EXPECT_EQ(uart.sent, chosen ? "a\r\n" : "");
      EXPECT_EQ(uart.divisor, chosen ? divisor : 0);
      // 8 bits, no parity, 1 stop bit; no interrupts; no FIFO; DTR and RTS.
      const std::vector<int> registers{uart.line_control, uart.interrupt_enable, uart.fifo_control,
                                       uart.modem_control};
      // A port that was not chosen keeps 255 in these registers, which tells a 0 that was written
      // from no write at all. A line control of 3 also shows that the divisor latch is closed
      // again, as sending needs.
      const std::vector<int> expected =
          chosen ? std::vector{3, 0, 0, 3} : std::vector{0, 255, 255, 255};
      EXPECT_EQ(registers, expected);
    }
    EXPECT_THAT(pc.port_writes, testing::IsEmpty());
  }
}

TEST(console, a_uart_that_is_never_ready_is_written_all_the_same) {
  sim::machine pc;
  con_serial_setup(0x100, default_baud);
  int reads = 0;
  // Each status read gives 0, which is never ready. The hook is set after the setup so that the
  // count covers the polls of a single character: 0xffff of them, then the byte is sent anyway.
  pc.on_port_read = [&](uint16_t) { return ++reads * 0; };
  con_serial_putc('x');
  EXPECT_EQ(reads, 0xffff);
  EXPECT_EQ(pc.port_writes.back(), (sim::port_write{0x100, 'x'}));
}

TEST(console, the_screen_wraps_scrolls_and_keeps_its_attributes) {
  const struct {
    uint8_t mode;
    uint64_t base;
    uint16_t crtc;
  } adapters[] = {{3, 0xb8000, 0x3d4}, {7, 0xb0000, 0x3b4}};
  for (const auto [mode, base, crtc] : adapters) {
    sim::machine pc;
    screen_record& screen = pc.record().screen_record;
    screen.video_mode = mode;
    screen.text_cols = 3;
    screen.text_rows = 2;
    screen.cursor_x = 1;
    // Two rows of three cells at two bytes each make 12. The dots serve as characters and as
    // attributes, so the attributes that survive can be seen.
    std::fill_n(at<char>(base), 12, '.');
    con_vga_setup(screen);

    // The a lands in the first row, bcd fills the second and wraps, and the scroll moves bcd up
    // and blanks the row below for e. The cursor ends at column 1 of row 1, cell 1 * 3 + 1 = 4.
    // The exact list of port writes shows that the cursor is sent once for the whole text.
    con_write_text("a\nbcde");
    EXPECT_STREQ(at<char>(base), "b.c.d.e. . .");
    EXPECT_EQ(screen.cursor_x, 1);
    EXPECT_EQ(screen.cursor_y, 1);
    const uint16_t data = crtc + 1;
    EXPECT_EQ(pc.port_writes,
              (std::vector<sim::port_write>{{crtc, 14}, {data, 0}, {crtc, 15}, {data, 4}}));
  }
}

TEST(console, writes_numbers) {
  sim::machine pc;
  pc.open_console();
  con_write_hex64(0x1f);
  con_write_number(0, 10, 0);
  con_write_number(UINT64_MAX, 2, 1);
  // The hex form is padded to 16 digits, zero still prints one digit, and base 2 needs the full
  // 64.
  EXPECT_EQ(pc.console(), "000000000000001f0" + std::string(64, '1'));
}

// One final newline is dropped before the frame is added. A long text is cut to 1023 characters.
TEST(console, a_formatted_fatal_text_is_framed_and_bounded) {
  const std::pair<std::string, std::string> cases[] = {
      {"why\n", "why"}, {"", ""}, {std::string(2000, 'x') + "\n", std::string(1023, 'x')}};
  for (const auto& [text, shown] : cases) {
    sim::machine pc;
    pc.open_console();
    EXPECT_EQ(pc.run([&] { stub_fatal_fmt("%s", text.c_str()); }), sim::outcome::halted);
    EXPECT_EQ(pc.console(), "\n\n" + shown + "\n\n -- System halted");
  }
}

}  // namespace
}  // namespace boot
