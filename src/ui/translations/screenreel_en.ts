<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Playback</name>
    <message>
        <source>帧: %1/%2 时间: %3</source>
        <translation>Frame %1/%2  Time %3</translation>
    </message>
    <message>
        <source>多节</source>
        <translation>Parts</translation>
    </message>
    <message>
        <source>%1/%2节</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>正在打开</source>
        <translation>Opening</translation>
    </message>
    <message>
        <source>正在打开第%1节</source>
        <translation>Opening section %1</translation>
    </message>
    <message>
        <source>读取声音失败</source>
        <translation>Cannot read the sound</translation>
    </message>
    <message>
        <source>打开声音设备失败</source>
        <translation>Cannot open the sound device</translation>
    </message>
    <message>
        <source>播放声音失败</source>
        <translation>Cannot play the sound</translation>
    </message>
    <message>
        <source>设置定时器失败</source>
        <translation>Cannot set the timers</translation>
    </message>
    <message>
        <source>解压缩2失败</source>
        <translation>Cannot unpack the sound</translation>
    </message>
    <message>
        <source>高度无损解压缩出错</source>
        <translation>A lossless picture block cannot be unpacked</translation>
    </message>
    <message>
        <source>解压缩1出错</source>
        <translation>A picture block cannot be unpacked</translation>
    </message>
    <message>
        <source>声音无法解压: %1</source>
        <translation>The sound cannot be unpacked: %1</translation>
    </message>
    <message>
        <source>The key frame index of this recording cannot be used: %1. Seeking starts from the first frame.</source>
        <translation>The key frame index of this recording cannot be used: %1. Seeking starts from the first frame.</translation>
    </message>
</context>
<context>
    <name>TControlForm</name>
    <message>
        <source>输入的数据有误</source>
        <translation>Not a frame number of this recording</translation>
    </message>
    <message>
        <source>控制</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>帧: 10000:10000 时间: 00:00/30:00</source>
        <translation>Frame 10000/10000  Time 00:00/30:00</translation>
    </message>
    <message>
        <source>缺省</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>重新开始</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>快放</source>
        <translation>Fast</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>多节</source>
        <translation>Parts</translation>
    </message>
    <message>
        <source>定位</source>
        <translation>Seek</translation>
    </message>
    <message>
        <source>前一帧</source>
        <translation>Prev</translation>
    </message>
    <message>
        <source>后一帧</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>当前帧:</source>
        <translation>Frame:</translation>
    </message>
</context>
<context>
    <name>TJdForm</name>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>正在打开</source>
        <translation>Opening</translation>
    </message>
</context>
<context>
    <name>TMmForm</name>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>请输入播放密码:</source>
        <translation>Play password:</translation>
    </message>
    <message>
        <source>确定(&amp;Y)</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Please enter the password</translation>
    </message>
    <message>
        <source>密码不对</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>密码不对,请重新输入</source>
        <translation>Wrong password, please try again</translation>
    </message>
</context>
<context>
    <name>TPlayForm</name>
    <message>
        <source>全屏幕</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>显示时间</source>
        <translation>Show time</translation>
    </message>
    <message>
        <source>自动缩放</source>
        <translation>Scale to fit</translation>
    </message>
    <message>
        <source>循环播放</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>重新开始</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>快速播放</source>
        <translation>Fast play</translation>
    </message>
    <message>
        <source>播放速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>控制窗体</source>
        <translation>Control window</translation>
    </message>
    <message>
        <source>结束自动退出</source>
        <translation>Exit at end</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
</context>
</TS>
