// Runs the tests on a stack below 4 GiB, where 32-bit firmware can reach the boot code's locals.

#include <gmock/gmock.h>
#include <pthread.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);

  alignas(4096) static char stack[16 << 20];
  static int status = 1;
  const auto run_tests = [](void*) -> void* {
    status = RUN_ALL_TESTS();
    return nullptr;
  };

  pthread_attr_t attributes;
  pthread_t thread;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, sizeof(stack));
  if (pthread_create(&thread, &attributes, run_tests, nullptr) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return status;
}
