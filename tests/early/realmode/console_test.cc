#include "early/realmode/console.h"

#include <gmock/gmock.h>

#include "early/realmode/cmdline.h"
#include "early/realmode/console_options.h"
#include "early/realmode/pc.h"
#include "early/realmode/serial.h"

namespace boot::realmode {
namespace {

TEST(cmdline, finds_the_last_value_and_the_first_word) {
  const struct {
    const char* line;
    int32_t length;
    const char* value;
    int32_t word;
  } cases[] = {
      {"", -1, "old", 0},
      {"edd=off edd=on", 2, "on", 0},
      {"edd=off edd=", 0, "", 0},
      {"edd=off\tedd", 3, "off", 9},
      {" edd edd", -1, "old", 2},
      {"xedd=1 eddx=2 ed a=edd \xe9"
       "edd",
       -1, "old", 0},
      {"edd=0123456789", 10, "0123456", 0},
      {"a=\"b edd=c\" -- edd", 2, "c\"", 16},
  };
  for (const auto& [line, length, value, word] : cases) {
    SCOPED_TRACE(line);
    sim::pc pc;
    pc.set_command_line(line);
    pc.start();
    char buffer[8] = "old";
    EXPECT_EQ(realmode_cmdline_value("edd", buffer), length);
    EXPECT_STREQ(buffer, value);
    EXPECT_EQ(realmode_cmdline_value("edd", {}), length);
    EXPECT_EQ(realmode_cmdline_word("edd"), word);
  }
}

TEST(cmdline, a_line_out_of_reach_is_like_none) {
  for (const uint32_t address : {0u, 0x100000u}) {
    sim::pc pc;
    pc.set_command_line("edd=on", address);
    pc.start();
    EXPECT_EQ(realmode_cmdline_value("edd", {}), -1);
    EXPECT_EQ(realmode_cmdline_word("debug"), -1);
  }
}

TEST(cmdline, ends_with_its_segment) {
  sim::pc pc;
  pc.set_command_line(std::string(0x10000 - 5 - 6, ' ') + "edd=onward debug", 0x30005);
  pc.start();
  EXPECT_EQ(realmode_cmdline_value("edd", {}), 2);
  EXPECT_EQ(realmode_cmdline_word("debug"), 0);
}

TEST(console, options_choose_the_port_and_the_rate) {
  const struct {
    const char* line;
    uint16_t port, divisor;
    uint16_t divisor_before = 0;
  } cases[] = {
      {"earlyprintk=ttyS1,115200", 0x2f8, 1},
      {"earlyprintk=serial,ttyS1,0x4b00", 0x2f8, 6},
      {"earlyprintk=,ttyS7,0454", 0x3f8, 384},
      {"earlyprintk=serial", 0x3f8, 12},
      {"earlyprintk=serial,57600", 0x3f8, 2},
      {"earlyprintk=serial,0x3e8", 0x3e8, 12},
      {"earlyprintk=serial,0x3E8,38400", 0x3e8, 3},
      {"earlyprintk=serial,0x0,38400", 0x3f8, 12},
      // The earlier value leaves its rate in the buffer, behind the later one's terminator.
      {"earlyprintk=ttyS1,115200 earlyprintk=ttyS", 0x3f8, 12},
      {"earlyprintk=ttyS1 console=uart,io,0x3e8", 0x2f8, 12},
      {"earlyprintk=vga console=uart8250,io,760,38400n8", 0x2f8, 3},
      {"console=uart,io,0x2f8,0", 0x2f8, 12, 6},
      {"console=uart,io,0x2f8", 0x2f8, 384, 384},
      {"console=uart,io,0x2f8", 0x2f8, 12, 0},
      {"earlyprintk=vga console=ttyS0,115200", 0, 0},
      {"console=uart,io,0", 0, 0},
      {"console=uart,io,0x10000", 0, 0},
      // Each rate has a divisor that an 8250 can take.
      {"earlyprintk=ttyS0,230400", 0x3f8, 1},
      {"earlyprintk=ttyS0,115201", 0x3f8, 1},
      {"console=uart,io,0x3f8,921600", 0x3f8, 1},
      {"earlyprintk=ttyS0,1", 0x3f8, 0xffff},
  };
  for (const auto& [line, port, divisor, divisor_before] : cases) {
    SCOPED_TRACE(line);
    sim::pc pc;
    pc.set_command_line(line);
    if (port) pc.uarts[port].divisor = divisor_before;
    pc.start();
    realmode_console_init();
    realmode_puts("a\n");
    EXPECT_EQ(pc.teletype, "a\r\n");
    for (const auto& [base, uart] : pc.uarts) {
      EXPECT_EQ(uart.sent, base == port ? "a\r\n" : "");
      EXPECT_EQ(uart.divisor, base == port ? divisor : 0);
      // 8 bits, no parity, 1 stop bit; no interrupts; no FIFO; DTR and RTS.
      const std::vector<int> registers{uart.line_control, uart.interrupt_enable, uart.fifo_control,
                                       uart.modem_control};
      const std::vector<int> expected =
          base == port ? std::vector{3, 0, 0, 3} : std::vector{0, 255, 255, 255};
      EXPECT_EQ(registers, expected);
    }
    EXPECT_THAT(pc.port_writes, testing::IsEmpty());
  }
}

TEST(console, a_uart_that_is_never_ready_is_written_all_the_same) {
  sim::pc pc;
  pc.uarts[0x3f8].ready = false;
  pc.start();
  realmode_serial_init(0x3f8, default_baud);
  realmode_putchar('x');
  EXPECT_EQ(pc.uarts[0x3f8].status_reads, 0xffff);
  EXPECT_EQ(pc.uarts[0x3f8].sent, "x");
}

// The entry's complaint about a missing signature relies on this.
TEST(console, works_before_the_port_table_is_filled) {
  sim::pc pc;
  realmode_puts("a\n");
  EXPECT_EQ(pc.teletype, "a\r\n");
}

TEST(console, printf_cuts_what_exceeds_its_buffer) {
  sim::pc pc;
  EXPECT_EQ(realmode_printf("%s", std::string(3000, 'x').c_str()), 1023);
  EXPECT_EQ(pc.teletype, std::string(1023, 'x'));
}

}  // namespace
}  // namespace boot::realmode
