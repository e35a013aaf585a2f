// SPDX-License-Identifier: MIT
// Makes an assembly that Mono's compiler built against its own class library
// (mscorlib, System, System.Core) into a .NET Standard one: every type it
// uses is taken from netstandard instead, as a .NET Standard reference
// assembly would have it, and the target framework is stamped on it. mcs
// cannot compile against a netstandard facade itself (it looks for System.Object
// in an assembly it can see), so this is the step Roslyn's reference assemblies
// do for an SDK project. A type that netstandard does not have is an error:
// the assembly would not load on .NET Framework or .NET 6 otherwise.
//
// mono Retarget.exe IN.dll OUT.dll FACADE.dll
//   FACADE is the netstandard.dll whose version (2.0 or 2.1) is the target; its
//   type forwarders list the types that version has.
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;

static class Retarget
{
    static readonly byte[] NetstandardToken = { 0xcc, 0x7b, 0x13, 0xff, 0xcd, 0x2d, 0xdd, 0x51 };

    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: Retarget.exe IN.dll OUT.dll NETSTANDARD-FACADE.dll");
            return 2;
        }
        AssemblyDefinition facade = AssemblyDefinition.ReadAssembly(args[2]);
        Version version = facade.Name.Version;
        var available = new HashSet<string>(facade.MainModule.ExportedTypes.Select(t => t.FullName)
            .Concat(facade.MainModule.Types.Select(t => t.FullName)));

        // Writing an attribute with an enum argument resolves the enum's type,
        // which is now netstandard's: let the resolver find the facade.
        var resolver = new DefaultAssemblyResolver();
        resolver.AddSearchDirectory(System.IO.Path.GetDirectoryName(System.IO.Path.GetFullPath(args[2])));
        AssemblyDefinition assembly = AssemblyDefinition.ReadAssembly(args[0],
            new ReaderParameters { AssemblyResolver = resolver });
        ModuleDefinition module = assembly.MainModule;
        var netstandard = new AssemblyNameReference("netstandard", new Version(version.Major, version.Minor, 0, 0))
        {
            PublicKeyToken = NetstandardToken
        };
        module.AssemblyReferences.Add(netstandard);

        var missing = new List<string>();
        foreach (TypeReference type in module.GetTypeReferences())
        {
            if (type.IsNested || !(type.Scope is AssemblyNameReference) || type.Scope == netstandard) continue;
            if (!available.Contains(type.FullName)) missing.Add(type.FullName + " (from " + type.Scope.Name + ")");
            type.Scope = netstandard;
        }
        if (missing.Count > 0)
        {
            Console.Error.WriteLine("Retarget: netstandard " + version.ToString(2) + " has no " +
                                    string.Join(", ", missing));
            return 1;
        }
        foreach (AssemblyNameReference old in module.AssemblyReferences.Where(r => r != netstandard).ToList())
            module.AssemblyReferences.Remove(old);

        StampTargetFramework(assembly, netstandard, version);
        assembly.Write(args[1]);
        return 0;
    }

    // [assembly: TargetFramework(".NETStandard,Version=v2.0")], which NuGet and the
    // .NET SDK read to tell what the assembly was built for.
    static void StampTargetFramework(AssemblyDefinition assembly, AssemblyNameReference netstandard, Version version)
    {
        ModuleDefinition module = assembly.MainModule;
        // The type system's types, not new references: only those carry the
        // element types that an attribute's arguments are written with.
        TypeReference voidType = module.TypeSystem.Void, stringType = module.TypeSystem.String;
        var attribute = new TypeReference("System.Runtime.Versioning", "TargetFrameworkAttribute", module, netstandard);
        var ctor = new MethodReference(".ctor", voidType, attribute) { HasThis = true };
        ctor.Parameters.Add(new ParameterDefinition(stringType));
        var stamp = new CustomAttribute(ctor);
        stamp.ConstructorArguments.Add(new CustomAttributeArgument(stringType,
            ".NETStandard,Version=v" + version.ToString(2)));
        stamp.Properties.Add(new CustomAttributeNamedArgument("FrameworkDisplayName",
            new CustomAttributeArgument(stringType, "")));
        assembly.CustomAttributes.Add(stamp);
    }
}
