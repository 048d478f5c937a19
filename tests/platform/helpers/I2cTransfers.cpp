// A program of the tests that makes raw transfers on an I2C bus device, for
// checking the emulated bus byte by byte. Usage:
//   i2c_transfers /dev/i2c-N OP...
// with the operations, run in order, each printing one line:
//   funcs              ioctl I2C_FUNCS              "funcs <hex>"
//   slave AA | force AA  ioctl I2C_SLAVE(_FORCE)    "slave ok"
//   send AA HEX        I2C_RDWR write of the bytes  "send ok"
//   recv AA N          I2C_RDWR read of N bytes     "recv <hex bytes>"
//   ddc HEX            I2C_RDWR write to 37h of a DDC/CI request with this
//                      payload (source, length and checksum added)
//   write HEX | read N   write()/read() at the address set by slave/force
//   sleep MS
// A failure prints "<op> error <errno number>". Hex bytes are written
// without separators ("518201"); printed bytes are separated by blanks.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void Print(const char* op, const std::vector<std::uint8_t>& bytes)
{
    std::printf("%s", op);
    for (std::uint8_t b : bytes)
        std::printf(" %02x", b);
    std::printf("\n");
}

bool Rdwr(int fd, std::uint16_t address, bool read, std::vector<std::uint8_t>& bytes)
{
    i2c_msg message{address, static_cast<std::uint16_t>(read ? I2C_M_RD : 0),
                    static_cast<std::uint16_t>(bytes.size()), bytes.data()};
    i2c_rdwr_ioctl_data data{&message, 1};
    return ioctl(fd, I2C_RDWR, &data) == 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int fd = open(argv[1], O_RDWR);
    if (fd < 0)
    {
        std::printf("open error %d\n", errno);
        return 1;
    }
    for (int i = 2; i < argc; ++i)
    {
        const std::string op = argv[i];
        const auto arg = [&](int k) {
            return i + k < argc ? std::string(argv[i + k]) : std::string();
        };
        bool ok = true;
        if (op == "funcs")
        {
            unsigned long funcs = 0;
            ok = ioctl(fd, I2C_FUNCS, &funcs) == 0;
            if (ok)
                std::printf("funcs %lx\n", funcs);
        }
        else if (op == "slave" || op == "force")
        {
            ok = ioctl(fd, op == "slave" ? I2C_SLAVE : I2C_SLAVE_FORCE,
                       std::stoul(arg(1), nullptr, 16)) == 0;
            ++i;
            if (ok)
                std::printf("%s ok\n", op.c_str());
        }
        else if (op == "send" || op == "ddc")
        {
            std::uint16_t address = 0x37;
            std::vector<std::uint8_t> bytes;
            if (op == "send")
            {
                address = static_cast<std::uint16_t>(std::stoul(arg(1), nullptr, 16));
                bytes = Bytes(arg(2));
                i += 2;
            }
            else
            {
                const std::vector<std::uint8_t> payload = Bytes(arg(1));
                ++i;
                bytes = {0x51, static_cast<std::uint8_t>(0x80 | payload.size())};
                bytes.insert(bytes.end(), payload.begin(), payload.end());
                std::uint8_t sum = 0x6E;
                for (std::uint8_t b : bytes)
                    sum ^= b;
                bytes.push_back(sum);
            }
            ok = Rdwr(fd, address, false, bytes);
            if (ok)
                std::printf("%s ok\n", op.c_str());
        }
        else if (op == "recv")
        {
            std::vector<std::uint8_t> bytes(std::stoul(arg(2)));
            ok = Rdwr(fd, static_cast<std::uint16_t>(std::stoul(arg(1), nullptr, 16)), true, bytes);
            i += 2;
            if (ok)
                Print("recv", bytes);
        }
        else if (op == "write")
        {
            const std::vector<std::uint8_t> bytes = Bytes(arg(1));
            ++i;
            ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            if (ok)
                std::printf("write ok\n");
        }
        else if (op == "read")
        {
            std::vector<std::uint8_t> bytes(std::stoul(arg(1)));
            ++i;
            ok = read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            if (ok)
                Print("read", bytes);
        }
        else if (op == "sleep")
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(arg(1))));
            ++i;
        }
        else
        {
            std::printf("unknown %s\n", op.c_str());
            return 2;
        }
        if (!ok)
            std::printf("%s error %d\n", op.c_str(), errno);
    }
    close(fd);
    return 0;
}
